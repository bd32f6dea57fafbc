/* Emulated decoder benchmark programs: code, data and a stack from 0x80010000;
 * the host places the stream and the output buffer elsewhere in RAM. */
OUTPUT_ARCH(mips)
ENTRY(bench_entry)
SECTIONS
{
    . = 0x80010000;
    .text : { *(.text.entry) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : { *(.bss .bss.* .sbss .sbss.* COMMON) }
    . = ALIGN(16);
    . += 0x4000;
    bench_stack_top = .;
    ASSERT(bench_stack_top <= 0x80100000, "the benchmark program must end below the stream at 0x80100000")
    /* Not loaded: ABI records and debug bookkeeping. */
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug.*) *(.note.*) }
}
