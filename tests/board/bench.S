// Loops for measuring the emulator's speed; a1 passes of 16 instructions.
// a0 = 0: register arithmetic only. a0 = 1: the mix of a range decoder's
// bit step: two loads, one store to a table, one to an output buffer.
    .set noreorder
    .text
    .globl start
start:
    lui     $s0, 0x8100             // table
    lui     $s1, 0x8120             // output
    bnez    $a0, memory
     li     $t0, 0x12345            // delay slot
alu:
    addu    $t1, $t1, $t0
    xor     $t2, $t1, $a1
    srl     $t3, $t2, 5
    sll     $t4, $t3, 2
    subu    $t5, $t4, $t1
    andi    $t6, $t5, 0x7FC
    or      $t7, $t6, $t2
    sltu    $t8, $t7, $t1
    addu    $t0, $t0, $t8
    addiu   $t1, $t1, 7
    xor     $t2, $t2, $t0
    srl     $t3, $t3, 1
    addu    $t4, $t4, $t3
    addiu   $a1, $a1, -1
    bnez    $a1, alu
     addu   $t5, $t5, $t4           // delay slot
    b       .
     nop                            // delay slot
memory:
    andi    $t6, $t1, 0x7FC
    addu    $t6, $t6, $s0
    lw      $t2, 0($t6)             // probability
    srl     $t3, $t0, 11
    mul     $t3, $t3, $t2           // bound
    sltu    $t4, $t1, $t3
    subu    $t5, $t3, $t2
    sra     $t5, $t5, 5
    addu    $t2, $t2, $t5
    sw      $t2, 0($t6)             // updated probability
    lbu     $t7, 0($s1)
    addu    $t7, $t7, $t4
    sb      $t7, 1($s1)             // output byte
    addiu   $s1, $s1, 1
    addiu   $a1, $a1, -1
    bnez    $a1, memory
     addiu  $t1, $t1, 0x3F1         // delay slot
    b       .
     nop                            // delay slot
