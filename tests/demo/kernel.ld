/* Link layout of the demo kernel at the kernel load address: the zero words
 * and the jump first, then the code and its strings, then from image_start +
 * code_space the filler up to the image's last byte; the BSS and the stack
 * lie above the image and are not part of it.
 *
 * The build passes two numbers (ld --defsym): code_space, the bytes kept for
 * the code before the filler, and image_size, the size the image must have. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(kernel_head)

SECTIONS
{
    . = 0x80060000;
    image_start = .;

    /* Code area: kernel_head (the zero words and the jump) at the first byte. */
    .text : {
        KEEP(*(.text.head))
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    code_end = .;

    /* Filler at a fixed offset, so the build knows its size before the link;
     * the gap after the code is zero bytes in the raw image. */
    .filler (image_start + code_space) : {
        KEEP(*(.filler))
    }
    image_end = .;

    /* Above the image: the saved arguments, then a 4 KiB stack. */
    .bss (NOLOAD) : ALIGN(16) {
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(16);
        . += 4096;
    }
    stack_top = .;

    /* The demo kernel holds no preset variables: any such section is an error. */
    .data : {
        *(.data .data.* .sdata .sdata.* .got .got.*)
    }

    /* Build metadata that the image must not carry. */
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note .note.*)
        *(.gnu.attributes) *(.eh_frame) *(.mdebug.*) *(.gcc_compiled_long32)
    }
}

ASSERT(kernel_head == image_start, "kernel_head must be the first byte of the image")
ASSERT(kernel_entry > kernel_head + 0x404 && kernel_entry < code_end,
       "the entry must lie in the code, after the jump to it")
ASSERT(code_end <= image_start + code_space, "the code does not fit below the filler")
ASSERT(image_end - image_start == image_size, "the image does not have the size the build asks for")
ASSERT(SIZEOF(.data) == 0, "the demo kernel must hold no preset variables")
