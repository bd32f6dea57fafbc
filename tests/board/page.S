// A branch at the end of a page whose delay slot, an EHB, begins the next:
// the emulator translates the delay slot as a block of its own.
    .set noreorder
    .text
    .globl start, target, delay_slot
start:
    b       1f
     nop                            // delay slot
    .org    0xFFC
1:  bal     target
delay_slot:
     ehb                            // delay slot, at the next page
    .org    0x1100
target:
    mfc0    $t1, $12
halt:
    b       halt
     nop                            // delay slot
