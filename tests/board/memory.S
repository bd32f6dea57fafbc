// Writes RAM at known places: two adjacent words, one byte, and a word
// stored back unchanged. Then halts.
    .set noreorder
    .text
    .globl start
start:
    lui     $t0, 0x8010
    sw      $zero, 0($t0)
    sw      $zero, 4($t0)
    sb      $zero, 0x11($t0)
    lw      $t1, 0x20($t0)
    sw      $t1, 0x20($t0)
halt:
    b       halt
     nop                            // delay slot
