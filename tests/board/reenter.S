// Linked at 0x80060000: runs once more from its own start, then halts, as a
// loader entered at the kernel's address comes back there to start it.
    .set noreorder
    .text
    .globl start
start:
    bnez    $t0, halt
     nop                            // delay slot
    li      $t0, 1
    la      $t1, start
    jr      $t1
     nop                            // delay slot
halt:
    b       halt
     nop                            // delay slot
