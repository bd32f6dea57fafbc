/* Link layout of the loader: code (startup first), strings, payload, then
 * the BSS, the stack and the decoder workspace above the image. Read through
 * the C preprocessor so the build constants come from memory_map.hpp. */
#define LINKER_SCRIPT
#include "start/memory_map.hpp"

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
    . = LOADER_LINK_ADDRESS;

    /* Code area: whole instructions, startup at the first byte. */
    .text : SUBALIGN(4) {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }

    /* Strings area: each string NUL-terminated and zero-padded to 4 bytes. */
    .rodata ALIGN(4) : SUBALIGN(4) {
        *(.rodata .rodata.*)
    }

    /* Payload: the LZMA-alone stream, up to the image's last byte. */
    . = ALIGN(4);
    payload_start = .;
    .payload : {
        KEEP(*(.payload))
    }
    image_end = .;

    /* Nothing lies above image_end in the image itself: the BSS starts at the
     * next cache line, then the stack, then the decoder workspace. */
    . = ALIGN(CACHE_LINE_SIZE);
    bss_start = .;
    .bss (NOLOAD) : {
        *(.sbss .sbss.* .bss .bss.* COMMON)
    }
    bss_end = bss_start + 32;
    stack_top = bss_end + STACK_SIZE;
    probability_workspace = stack_top;

    /* The loader holds no preset variables: any such section is an error. */
    .data : {
        *(.data .data.* .sdata .sdata.* .got .got.*)
    }

    /* Build metadata that the image must not carry. */
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note .note.*)
        *(.gnu.attributes) *(.eh_frame) *(.mdebug.*) *(.gcc_compiled_long32)
    }
}

ASSERT(startup == LOADER_LINK_ADDRESS, "startup must be the first byte of the image")
ASSERT(SIZEOF(.data) == 0, "the loader must hold no preset variables")
ASSERT(SIZEOF(.bss) == 32, "the BSS must hold exactly the eight boot words")
ASSERT(ADDR(.bss) == bss_start, "the BSS must start at bss_start")
ASSERT(bss_start % CACHE_LINE_SIZE == 0, "the BSS must start on a cache line")
ASSERT(payload_start % 4 == 0, "the payload must start on a 4-byte boundary")
ASSERT(image_end - LOADER_LINK_ADDRESS <= LOADER_LINK_ADDRESS - KERNEL_LOAD_ADDRESS,
       "the image as loaded would overlap its own copy at the link address")
