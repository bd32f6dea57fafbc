// Rewrites code that has run: a routine is called, one of its instructions
// is overwritten with an MTC0, and the routine is called again.
    .set noreorder
    .text
    .globl start, routine
start:
    la      $s0, routine
    la      $t0, new_word
    lw      $s1, 0($t0)
    jal     routine
     nop                            // delay slot
    sw      $s1, 4($s0)             // routine + 4 becomes the MTC0
    jal     routine
     nop                            // delay slot
halt:
    b       halt
     nop                            // delay slot
routine:
    ehb
    nop
    jr      $ra
     nop                            // delay slot
new_word:                           // never run here
    mtc0    $zero, $11
