// Entry of the console's board test program: a stack in RAM above the
// program, then the test's main, then a branch-to-self loop should it return.
    .set push
    .set noreorder

    .section .text.entry, "ax", @progbits
    .globl console_test_entry
    .type console_test_entry, @function
console_test_entry:
    // 16 bytes of argument space left unused below the stack's top.
    la      $sp, console_test_stack_top - 16
    jal     console_test_main
     nop                            // delay slot
1:  b       1b
     nop                            // delay slot
    .size console_test_entry, . - console_test_entry

    .set pop
