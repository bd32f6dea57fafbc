// The console's board test program: the banner and a few formats through
// console_printf, then an over-long field, which prints the fatal message
// and halts. tests/console/console_board_test.cpp holds the expected wire
// text; the two change together.
#include <stdint.h>

#include "console/console.hpp"
#include "start/platform.hpp"

extern "C" [[noreturn]] void console_test_main() {
    console_printf("\n\nQuorvel kernel loader for AR7XXX/AR9XXX\n");
    console_printf("Starting kernel at %08x...\n\n", 0x80060000u);
    console_printf("%d %d %d %d %d\n", 1, 2, 3, 4, 5);
    console_printf("%d|%5d|%-5d|%05d|%d\n", -42, -42, -42, -42, -2147483647 - 1);
    console_printf("%u %X %x %o %b %%\n", 4294967295u, 0xBEEFu, 0xBEEFu, 8u, 5u);
    console_printf("%s|%-6s|%6s|%c%c|%3c|%8c|\n", "ab", "left", "right", 'x', 0x141, 'B', 0);
    console_printf("\x8A\xFF\x7F\r\n");
    console_printf("%-ld %0-5d %q %l05d\n", 7);
    console_printf("%256d|\n", 9);
    console_printf("end %257d", 1);
    // Not reached: the fatal path of lp_Print halts the machine.
    console_printf("fatal path returned\n");
    platform::halt();
}
