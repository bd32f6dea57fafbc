// Linked away from 0x80060000: puts a halt loop at 0x80060000 and jumps
// there, as a loader enters its kernel.
    .set noreorder
    .text
    .globl start
start:
    lui     $t0, 0x8006
    li      $t1, 0x1000FFFF         // b .
    sw      $t1, 0($t0)
    sw      $zero, 4($t0)           // nop
    jr      $t0
     nop                            // delay slot
