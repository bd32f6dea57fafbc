// startup: the first instruction of the raw image and the image's entry.
//
// Entered by the boot monitor wherever it loaded the image, with its four
// arguments in a0-a3. Nothing here touches a0-a3, so they arrive intact as
// the arguments of boot_main. Until the final jump only relative branches are
// used: the link addresses loaded below serve as bounds, as the stack top and
// as the target of that jump, never as places to execute.
#include "start/memory_map.hpp"

#define CP0_COUNT $9
#define CP0_COMPARE $11
#define CP0_STATUS $12
#define CP0_CAUSE $13
#define CP0_CONFIG $16
#define CP0_WATCHLO $18
#define CP0_WATCHHI $19

#define CACHE_D_HIT_WRITEBACK_INVALIDATE 0x15
#define CACHE_I_HIT_INVALIDATE 0x10

    .section .text.entry, "ax", @progbits
    .globl startup
    .type startup, @function
    .set push
    .set noreorder
    .set noat
startup:
    // Processor set-up: watch and cause cleared; kernel mode with interrupts
    // off and coprocessor 0 usable; kseg0 cacheable write-back; timer cleared.
    mtc0    $zero, CP0_WATCHLO
    mtc0    $zero, CP0_WATCHHI
    mtc0    $zero, CP0_CAUSE
    mfc0    $t0, CP0_STATUS
    li      $t1, 0x1000001F
    or      $t0, $t0, $t1           // CU0 and bits 0-4 set ...
    xori    $t0, $t0, 0x1F          // ... then bits 0-4 (IE, EXL, ERL, KSU) cleared
    mtc0    $t0, CP0_STATUS
    ehb
    mfc0    $t0, CP0_CONFIG
    ori     $t0, $t0, 7
    xori    $t0, $t0, 4             // K0 = 3: cacheable, noncoherent, write-back
    mtc0    $t0, CP0_CONFIG
    nop
    mtc0    $zero, CP0_COUNT
    mtc0    $zero, CP0_COMPARE
    ehb

    // Run address: ra receives the run address of here_label; the offset to
    // its link address is 0 when the image already runs where it is linked.
    la      $t0, here_label
    bal     here_label
     nop                            // delay slot
here_label:
    subu    $t1, $ra, $t0           // relocation offset (wraps modulo 2^32)
    beq     $t1, $zero, clear_bss
     nop                            // delay slot

    // Copy: whole words upward from the run address of the image's first
    // byte to loader_link_address, up to bss_start. No overlap handling: the
    // image is loaded either here (no copy) or outside the destination.
    la      $t2, LOADER_LINK_ADDRESS    // destination
    addu    $t3, $t2, $t1               // source
    la      $t4, bss_start
copy_word:
    lw      $t5, 0($t3)
    addiu   $t3, $t3, 4
    sw      $t5, 0($t2)
    addiu   $t2, $t2, 4
    sltu    $t6, $t2, $t4
    bne     $t6, $zero, copy_word
     nop                            // delay slot

    // Cache walk over the copied lines: write the data cache back, then drop
    // the stale instruction cache line, so the copy can be executed.
    li      $t2, LOADER_LINK_ADDRESS & ~(CACHE_LINE_SIZE - 1)
    la      $t4, bss_start
    li      $t5, ~(CACHE_LINE_SIZE - 1)
    and     $t4, $t4, $t5
walk_test:
    beq     $t2, $t4, walk_done
     nop                            // delay slot
    cache   CACHE_D_HIT_WRITEBACK_INVALIDATE, 0($t2)
    cache   CACHE_I_HIT_INVALIDATE, 0($t2)
    b       walk_test
     addiu  $t2, $t2, CACHE_LINE_SIZE  // delay slot: next line
walk_done:
    sync

    // BSS: the eight boot words start at zero, on both paths.
clear_bss:
    la      $t2, bss_start
    la      $t4, bss_end
clear_test:
    beq     $t2, $t4, clear_done
     nop                            // delay slot
    sw      $zero, 0($t2)
    b       clear_test
     addiu  $t2, $t2, 4             // delay slot: next word
clear_done:

    // Stack, then a plain register jump to boot_main at its link address,
    // with a0-a3 still the boot monitor's arguments.
    la      $sp, stack_top - STACK_TOP_RESERVE
    la      $t0, boot_main
    jr      $t0
     nop                            // delay slot
    .set pop
    .size startup, . - startup
