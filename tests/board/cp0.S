// The processor set-up the loader does, then cache operations, a SYNC, an
// MFC0 in a delay slot, and a routine copied to 0x81800000 and called there.
// w_N labels the watched instructions in the order they run.
    .set noreorder
    .text
    .globl start
start:
w_1:    mtc0    $zero, $18          // WatchLo
w_2:    mtc0    $zero, $19          // WatchHi
w_3:    mtc0    $zero, $13          // Cause
w_4:    mfc0    $t0, $12            // Status
        li      $t1, 0x1000001F
        or      $t0, $t0, $t1
        xori    $t0, $t0, 0x1F
w_5:    mtc0    $t0, $12
w_6:    ehb
w_7:    mfc0    $t0, $16            // Config
        li      $t1, -8
        and     $t0, $t0, $t1
        ori     $t0, $t0, 3
w_8:    mtc0    $t0, $16
        nop
w_9:    mtc0    $zero, $9           // Count
w_10:   mtc0    $zero, $11          // Compare
w_11:   ehb
w_12:   mfc0    $t2, $16            // Config as written
        b       1f
w_13:    mfc0   $t3, $12            // delay slot: Status as written
1:      lui     $t4, 0x8010
w_14:   cache   0x15, 0($t4)
w_15:   cache   0x10, 32($t4)
w_16:   cache   0x15, -4($t4)
w_17:   sync
w_18:   mfc0    $t0, $9             // Count, counting from its write at w_9
w_19:   mfc0    $t0, $11            // Compare as written
        // Copy the routine to 0x81800000 and call it there.
        la      $t5, routine
        la      $t6, routine_end
        lui     $t7, 0x8180
copy:   lw      $t8, 0($t5)
        sw      $t8, 0($t7)
        addiu   $t5, $t5, 4
        bne     $t5, $t6, copy
         addiu  $t7, $t7, 4         // delay slot
        lui     $t7, 0x8180
        jalr    $t7
         nop                        // delay slot
        move    $s1, $v0
halt:   b       halt
         nop                        // delay slot
routine:                            // run at 0x81800000: events at +0, +4 and +12
        cache   0x15, 0($t7)
        mfc0    $v0, $16
        jr      $ra
         sync                       // delay slot
routine_end:
    .globl w_1, w_2, w_3, w_4, w_5, w_6, w_7, w_8, w_9, w_10, w_11, w_12, w_13, w_14, w_15, w_16, w_17, w_18, w_19
