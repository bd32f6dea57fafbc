/* The console's board test program, at the address the boot monitor loads
 * an image at: the entry at the first byte, then code and strings; its stack
 * lies above it and is not part of it. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(console_test_entry)

SECTIONS
{
    . = 0x80060000;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    .bss (NOLOAD) : ALIGN(16) {
        *(.sbss .sbss.* .bss .bss.* COMMON)
        . = ALIGN(16);
        . += 8192;
    }
    console_test_stack_top = .;

    .data : {
        *(.data .data.* .sdata .sdata.* .got .got.*)
    }

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note .note.*)
        *(.gnu.attributes) *(.eh_frame) *(.mdebug.*) *(.gcc_compiled_long32)
    }
}

ASSERT(console_test_entry == 0x80060000, "the entry must be the first byte")
ASSERT(SIZEOF(.data) == 0, "the test program must hold no preset variables")
