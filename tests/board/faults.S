// One bad access per case, chosen by a0; fault_N labels the faulting
// instruction of case N.
    .set noreorder
    .text
    .globl start
start:
    la      $t0, cases
    sll     $t1, $a0, 2
    addu    $t0, $t0, $t1
    lw      $t0, 0($t0)
    lui     $s0, 0xB802             // UART
    li      $t2, 0x41
    jr      $t0
     nop                            // delay slot
cases:
    .word   case0, case1, case2, case3, case4, case5, case6, case7, case8, case9
    .word   case10, case11, case12, case13, case14, case15, case16
case0:                              // byte store to the transmit holding register
    addiu   $t3, $t3, 1
    .globl fault_0
fault_0:
    sb      $t2, 0($s0)
    b       .
     nop
case1:                              // halfword store to it
    .globl fault_1
fault_1:
    sh      $t2, 0($s0)
    b       .
     nop
case2:                              // word load of register 1
    addiu   $t3, $t3, 1
    addiu   $t3, $t3, 1
    .globl fault_2
fault_2:
    lw      $t4, 4($s0)
    b       .
     nop
case3:                              // word store to the line status register
    .globl fault_3
fault_3:
    sw      $t2, 0x14($s0)
    b       .
     nop
case4:                              // byte load of the line status register
    .globl fault_4
fault_4:
    lbu     $t4, 0x14($s0)
    b       .
     nop
case5:                              // load beyond RAM
    lui     $t5, 0x9000
    .globl fault_5
fault_5:
    lw      $t4, 0x10($t5)
    b       .
     nop
case6:                              // store beyond RAM, after a good store
    lui     $t5, 0x8010
    sw      $t2, 0($t5)
    lui     $t5, 0x9000
    .globl fault_6
fault_6:
    sw      $t2, -8($t5)
    b       .
     nop
case7:                              // jump beyond RAM
    lui     $t5, 0x9F00
    jr      $t5
     nop
case8:                              // an SoC register outside the UART
    lui     $t5, 0xB804
    .globl fault_8
fault_8:
    lw      $t4, 0($t5)
    b       .
     nop
case9:                              // a good status read, then a good store, then a bad one
    lw      $t4, 0x14($s0)
    sw      $t2, 0($s0)
    addiu   $t2, $t2, 1
    .globl fault_9
fault_9:
    sw      $t2, 8($s0)
    sw      $t2, 0($s0)
    b       .
     nop
case10:                             // system call
    addiu   $t3, $t3, 1
    .globl fault_10
fault_10:
    syscall
    b       .
     nop
case11:                             // break
    .globl fault_11
fault_11:
    break
    b       .
     nop
case12:                             // reserved instruction
    addiu   $t3, $t3, 1
    .globl fault_12
fault_12:
    .word   0x7C00003F
    b       .
     nop
case13:                             // unaligned load
    addiu   $t5, $s0, 2
    .globl fault_13
fault_13:
    lw      $t4, 0($t5)
    b       .
     nop
case14:                             // kseg2, mapped through the TLB
    lui     $t5, 0xC000
    .globl fault_14
fault_14:
    lw      $t4, 0($t5)
    b       .
     nop
case15:                             // jump to an address that is not word-aligned
    lui     $t5, 0x8006
    addiu   $t5, $t5, 2
    jr      $t5
     nop
case16:                             // kuseg once Status.ERL is clear: mapped, no TLB entry
    lui     $t5, 0x0010
    lw      $t4, 0($t5)             // ERL set: unmapped, physical 0x00100000
    mtc0    $zero, $12
    ehb
    addiu   $t3, $t3, 1
    .globl fault_16
fault_16:
    lw      $t4, 0($t5)
    b       .
     nop
