// Known instruction counts. a0 = 0: straight-line code into a halt loop
// whose delay slot counts its passes in a1. a0 = 1: a loop through mark
// (5 passes), a countdown branch to itself (not a halt), a loop closed by a
// branch-likely (3 passes, its delay slot annulled on the last), then a halt
// loop.
    .set noreorder
    .text
    .globl start, halt, mark, countdown, likely, halt2
start:
    bnez    $a0, loops
     nop                            // delay slot
    .rept 20
    addiu   $t0, $t0, 1
    .endr
halt:
    b       halt
     addiu  $a1, $a1, 1             // delay slot
loops:
    li      $t2, 5
mark:
    addiu   $t2, $t2, -1
    bnez    $t2, mark
     nop                            // delay slot
    li      $t3, 4
countdown:
    bnez    $t3, countdown
     addiu  $t3, $t3, -1            // delay slot
    li      $t4, 3
likely:
    addiu   $t4, $t4, -1
    bnel    $t4, $zero, likely
     addiu  $a2, $a2, 1             // delay slot, run only when taken
halt2:
    b       halt2
     nop                            // delay slot
