// The host's UART and halt for tests of the console and the boot code.
//
// platform::uart_read_line_status and platform::uart_write_transmit act on a
// recorded fake port: every status read and every transmit store is kept in
// order. After reset and after each store, the next busy_reads status reads
// report the transmitter busy (every bit but 0x20 set); otherwise a read
// reports exactly 0x20. platform::halt throws tests::machine_halted.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace tests {

// Thrown by platform::halt(): the loader stopped the machine.
struct machine_halted {};

// Thrown when the code reads the line status register this many times in a
// row without a store: it would wait for ever on the real port.
struct uart_stuck {};
constexpr uint32_t uart_stuck_reads = 1000000;

constexpr uint32_t uart_status_ready = 0x20;
constexpr uint32_t uart_status_busy = 0xDF;

struct uart_access {
    enum kind_t { status_read, transmit } kind;
    uint32_t value;  // the status returned, or the word stored

    bool operator==(const uart_access &) const = default;
};

namespace fake_uart {

// Forgets every access and sets the busy count for what follows.
void reset(uint32_t busy_reads = 0);
const std::vector<uart_access> &accesses();
// The words stored into the transmit holding register, in order.
std::vector<uint32_t> stores();
// The low bytes of the stores: the text on the wire.
std::string wire();
// Times platform::halt() was called since reset.
uint32_t halts();

// The exact access sequence of sending stores through uart_putc with the
// given busy count: each store preceded and followed by a wait for 0x20.
std::vector<uart_access> expected_accesses(const std::vector<uint32_t> &stores,
                                           uint32_t busy_reads);
// Empty when every store is directly preceded by a status read that saw
// 0x20 and followed, before the next store, by one that saw 0x20, and the
// sequence ends with such a read; otherwise what is wrong.
std::string check_polling(const std::vector<uart_access> &accesses);

}  // namespace fake_uart
}  // namespace tests
