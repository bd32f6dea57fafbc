// The console on the board emulator: a small target program prints the
// banner and a few formats through console_printf and ends in lp_Print's
// fatal path; the wire bytes and the UART access order are checked, with a
// transmitter that is ready at once and one that is busy for 7 reads.
#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.hpp"
#include "tests/host/console_wire.hpp"
#include "tests/host/fake_uart.hpp"
#include "tests/host/test_files.hpp"

namespace {

// What tests/console/target_main.cpp prints, before the carriage returns
// that the wire adds after each line feed.
std::string printed_text() {
    return std::string("\n\nQuorvel kernel loader for AR7XXX/AR9XXX\n") +
           "Starting kernel at 80060000...\n\n" +
           "1 2 3 4 5\n" +
           "-42|  -42|-42  |-0042|-2147483648\n" +
           "4294967295 BEEF beef 10 101 %\n" +
           "ab|left  | right|xA|  B|       " + std::string(1, '\0') + "|\n" +
           "\x8A\xFF\x7F\r\n" +
           "ld -5d q 00007\n" +
           std::string(255, ' ') + "9|\n" +
           "end fatal error in lp_Print!";
}

using tests::on_wire;

using tests::read_file;

class console_board_test : public ::testing::TestWithParam<uint32_t> {};

TEST_P(console_board_test, prints_every_character_with_both_waits) {
    const uint32_t busy = GetParam();
    board::options options;
    options.uart_busy_reads = busy;
    options.instruction_limit = 50000000;
    board::machine machine(options);
    const std::vector<uint8_t> elf = read_file(CONSOLE_TARGET_ELF);
    ASSERT_FALSE(elf.empty()) << CONSOLE_TARGET_ELF;
    std::string error;
    const uint32_t entry = machine.load_elf(elf, &error);
    ASSERT_EQ(entry, 0x80060000u) << error;

    const board::run_result result = machine.run(entry);
    EXPECT_EQ(result.reason, board::stop_reason::halted)
        << board::to_string(result.reason) << ": " << result.fault;

    const std::string wire = on_wire(printed_text());
    EXPECT_EQ(machine.console_text(), wire);

    // Every access is a 32-bit store to the transmit holding register or a
    // 32-bit load of the line status register.
    std::vector<tests::uart_access> accesses;
    std::vector<uint32_t> stores;
    for (const board::uart_event &e : machine.uart_events()) {
        ASSERT_NE(e.kind, board::uart_event::fault) << "offset " << e.offset << " size " << e.size;
        EXPECT_EQ(e.size, 4u);
        if (e.kind == board::uart_event::transmit) {
            EXPECT_TRUE(e.write);
            EXPECT_EQ(e.offset, board::uart_transmit_holding);
            accesses.push_back({tests::uart_access::transmit, e.value});
            stores.push_back(e.value);
        } else {
            EXPECT_FALSE(e.write);
            EXPECT_EQ(e.offset, board::uart_line_status);
            // Only bit 0x20 counts; the fake's two values stand for its two states.
            accesses.push_back({tests::uart_access::status_read,
                                (e.value & 0x20) ? tests::uart_status_ready
                                                 : tests::uart_status_busy});
        }
    }
    EXPECT_EQ(tests::fake_uart::check_polling(accesses), "");

    // The stored words: each byte widened as signed, CR as 0x0000000D.
    std::vector<uint32_t> expected_stores;
    for (char c : wire)
        expected_stores.push_back(
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
    EXPECT_EQ(stores, expected_stores);
    // The exact order: busy reads, the ready read, the store, busy reads and
    // the ready read after it, for every character.
    EXPECT_TRUE(accesses == tests::fake_uart::expected_accesses(expected_stores, busy));
}

INSTANTIATE_TEST_SUITE_P(busy_reads, console_board_test, ::testing::Values(0u, 7u));

}  // namespace
