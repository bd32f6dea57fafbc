// Sends "A", 0x80 and "z" through the UART the way the console does: wait
// for the line status register's bit 0x20, store the character as a
// sign-extended word, wait again. Then halts.
    .set noreorder
    .text
    .globl start
start:
    lui     $s0, 0xB802             // UART
    la      $s1, text
next:
    lb      $t0, 0($s1)             // sign-extends 0x80
    beqz    $t0, halt
     addiu  $s1, $s1, 1             // delay slot
wait_before:
    lw      $t1, 0x14($s0)
    andi    $t1, $t1, 0x20
    beqz    $t1, wait_before
     nop                            // delay slot
    sw      $t0, 0($s0)
wait_after:
    lw      $t1, 0x14($s0)
    andi    $t1, $t1, 0x20
    beqz    $t1, wait_after
     nop                            // delay slot
    b       next
     nop                            // delay slot
halt:
    b       halt
     nop                            // delay slot
text:
    .byte   0x41, 0x80, 0x7A, 0
