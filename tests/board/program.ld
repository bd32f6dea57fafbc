/* The board test programs: one segment of code and data, placed by -Ttext. */
ENTRY(start)
SECTIONS
{
    .text : { *(.text*) *(.rodata*) *(.data*) }
    /* Build notes the board has no use for. */
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.bss*) }
}
