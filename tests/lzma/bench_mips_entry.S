/*
 * Entry of the emulated decoder benchmark programs. The host starts it with
 * $a0 = address of an LZMA-alone file, $a1 = its size, $a2 = output address,
 * $a3 = output size, and reads the outcome from $a0-$a2 once it halts:
 * $a0 = decoder result (0 = success), $a1 = input bytes consumed, $a2 = output
 * bytes written.
 */
    .section .text.entry, "ax"
    .set noreorder
    .globl bench_entry
    .ent bench_entry
bench_entry:
    /* Stack: the program's own; the results block lives in the frame. */
    la      $sp, bench_stack_top
    addiu   $sp, $sp, -32
    addiu   $t0, $sp, 20
    jal     bench_decode
     sw     $t0, 16($sp)              /* delay slot: fifth argument, the results block */

    /* Outcome into $a0-$a2, then halt. */
    lw      $a0, 20($sp)
    lw      $a1, 24($sp)
    lw      $a2, 28($sp)
1:  b       1b
     nop                            /* delay slot */
    .end bench_entry
