// A recorded fake of the SoC UART's two registers, and the host's halt.
#include "tests/host/fake_uart.hpp"

#include "start/platform.hpp"

namespace tests::fake_uart {
namespace {

std::vector<uart_access> recorded;
uint32_t busy_setting = 0;
uint32_t busy_left = 0;
// Status reads since the last store or reset; ready results count too, and only a store or reset
// clears it.
uint32_t reads_in_a_row = 0;
uint32_t halt_count = 0;

}  // namespace

// The port starts out busy, as if a store had just been made, so the wait before the first store
// is exercised too.
void reset(uint32_t busy_reads) {
    recorded.clear();
    busy_setting = busy_reads;
    busy_left = busy_reads;
    reads_in_a_row = 0;
    halt_count = 0;
}

const std::vector<uart_access> &accesses() { return recorded; }

std::vector<uint32_t> stores() {
    std::vector<uint32_t> words;
    for (const uart_access &a : recorded)
        if (a.kind == uart_access::transmit)
            words.push_back(a.value);
    return words;
}

// Only the low byte of each stored word is kept: 0xFFFFFF8A becomes the byte 0x8A. Use stores() to
// check the upper bits.
std::string wire() {
    std::string text;
    for (uint32_t word : stores())
        text.push_back(static_cast<char>(word & 0xFF));
    return text;
}

uint32_t halts() { return halt_count; }

// With busy_reads 1, one word gives busy, ready, store, busy, ready; a second word adds ready,
// store, busy, ready.
std::vector<uart_access> expected_accesses(const std::vector<uint32_t> &words,
                                           uint32_t busy_reads) {
    std::vector<uart_access> sequence;
    const uart_access busy{uart_access::status_read, uart_status_busy};
    const uart_access ready{uart_access::status_read, uart_status_ready};
    bool first = true;
    for (uint32_t word : words) {
        // Before the first store the port starts busy; before any later
        // one it is already empty from the previous wait.
        if (first)
            sequence.insert(sequence.end(), busy_reads, busy);
        first = false;
        sequence.push_back(ready);
        sequence.push_back({uart_access::transmit, word});
        sequence.insert(sequence.end(), busy_reads, busy);
        sequence.push_back(ready);
    }
    return sequence;
}

// Returns an empty string if the polling is correct, otherwise a message whose number is the index
// in the sequence, status reads included.
std::string check_polling(const std::vector<uart_access> &sequence) {
    bool ready_since_store = true;  // no store yet
    for (size_t i = 0; i < sequence.size(); i++) {
        const uart_access &a = sequence[i];
        if (a.kind == uart_access::status_read) {
            if (a.value & uart_status_ready)
                ready_since_store = true;
            continue;
        }
        if (i == 0 || sequence[i - 1].kind != uart_access::status_read ||
            !(sequence[i - 1].value & uart_status_ready))
            return "store " + std::to_string(i) + " not directly after a ready status read";
        if (!ready_since_store)
            return "store " + std::to_string(i) + " before the previous one was waited for";
        ready_since_store = false;
    }
    // Catches a sender that stops right after its final store; a sequence without stores passes
    // because the flag starts true.
    if (!ready_since_store)
        return "the last store was not waited for";
    return "";
}

}  // namespace tests::fake_uart

namespace platform {

uint32_t uart_read_line_status() {
    using namespace tests::fake_uart;
    // Turns an endless polling loop into an exception. The read that reaches the limit is not
    // recorded. Waiting both after one store and before the next takes busy_reads + 2 reads in a
    // row, which must stay below the limit.
    if (++reads_in_a_row >= tests::uart_stuck_reads)
        throw tests::uart_stuck{};
    uint32_t value = tests::uart_status_ready;
    if (busy_left > 0) {
        busy_left--;
        value = tests::uart_status_busy;
    }
    recorded.push_back({tests::uart_access::status_read, value});
    return value;
}

void uart_write_transmit(uint32_t word) {
    using namespace tests::fake_uart;
    reads_in_a_row = 0;
    busy_left = busy_setting;
    recorded.push_back({tests::uart_access::transmit, word});
}

void halt() {
    // Counted before the throw, so halts() still shows the halt after a test catches the
    // exception.
    tests::fake_uart::halt_count++;
    throw tests::machine_halted{};
}

}  // namespace platform
