// The demo kernel's first bytes and its entry.
//
// The image begins as a kernel image does: 256 zero words, each of which
// executes as a no-operation, then an absolute jump to the real entry with a
// zero word in its delay slot. Whoever starts the image at its first byte
// slides through the zero words into the jump.
//
// At the entry a0-a3 hold the four arguments the kernel was started with;
// they are kept in boot_args and handed to demo_main unchanged. The stack is
// the kernel's own, above its image, so nothing of whoever started it (its
// stack pointer, its memory) is used.

    .set push
    .set noreorder

    .section .text.head, "ax", @progbits
    .globl kernel_head
    .type kernel_head, @function
kernel_head:
    .space 1024                     // 256 zero words: no-operations
    j       kernel_entry            // absolute jump into the image
    .word   0                       // delay slot: a zero word, a no-operation
    .size kernel_head, . - kernel_head

    .text
    .globl kernel_entry
    .type kernel_entry, @function
kernel_entry:
    // The four arguments, kept in the BSS; a0-a3 stay as they came.
    la      $t0, boot_args
    sw      $a0, 0($t0)
    sw      $a1, 4($t0)
    sw      $a2, 8($t0)
    sw      $a3, 12($t0)

    // The kernel's own stack, 16 bytes of argument space left unused below
    // its top as the calling convention asks.
    la      $sp, stack_top - 16

    // One console line with the arguments and the image checksum.
    jal     demo_main
     nop                            // delay slot

    // Done: halt in a branch-to-self loop.
1:  b       1b
     nop                            // delay slot
    .size kernel_entry, . - kernel_entry

    .section .bss, "aw", @nobits
    .balign 16
    .globl boot_args
    .type boot_args, @object
boot_args:
    .space 16
    .size boot_args, 16

    .set pop
