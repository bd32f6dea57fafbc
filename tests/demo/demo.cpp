// The demo kernel's one job: print the arguments it was started with and a
// checksum of its own image on the SoC UART, so a test of whoever loaded and
// started it can tell that every byte of the image arrived and that a0-a3
// arrived intact.
//
// The checksum (recomputed on the host by tests/demo/checksum.hpp): start
// with 0; for each 32-bit big-endian word w of the image, from its first byte
// to its last, the last word zero-padded when the size is not a multiple of
// 4: sum = rotate_left(sum, 1) + w, modulo 2^32.
#include <stdint.h>

// Link-time bounds of the image as linked: first byte, one past the last.
extern "C" const uint8_t image_start[];
extern "C" const uint8_t image_end[];

namespace {

// The SoC UART, reached uncached, 32-bit accesses only.
constexpr uint32_t uart_transmit_holding = 0xB8020000;
constexpr uint32_t uart_line_status = 0xB8020014;
constexpr uint32_t line_status_transmit_empty = 0x20;

void uart_wait_transmit_empty() {
    while ((*reinterpret_cast<volatile uint32_t *>(uart_line_status) &
            line_status_transmit_empty) == 0) {
    }
}

// One character on the wire, the port empty before and after it.
void uart_send(char c) {
    uart_wait_transmit_empty();
    *reinterpret_cast<volatile uint32_t *>(uart_transmit_holding) =
        static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    uart_wait_transmit_empty();
}

// Console text: each line feed is followed by a carriage return.
void console_put(char c) {
    uart_send(c);
    if (c == '\n') {
        uart_send('\r');
    }
}

void console_puts(const char *text) {
    while (*text != '\0') {
        console_put(*text++);
    }
}

// Eight lower-case hex digits.
void console_put_hex(uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) {
        console_put("0123456789abcdef"[(value >> shift) & 0xF]);
    }
}

uint32_t rotate_left_1(uint32_t value) {
    return (value << 1) | (value >> 31);
}

uint32_t image_checksum() {
    const uint8_t *cursor = image_start;
    const uint32_t size = static_cast<uint32_t>(image_end - image_start);
    const uint8_t *words_end = image_start + (size & ~3u);
    uint32_t sum = 0;
    // The image starts on a word boundary, so these are aligned word loads
    // in the machine's own (big-endian) byte order.
    for (; cursor != words_end; cursor += 4) {
        sum = rotate_left_1(sum) + *reinterpret_cast<const uint32_t *>(cursor);
    }
    if ((size & 3u) != 0) {
        uint32_t last = 0;
        for (int shift = 24; cursor != image_end; ++cursor, shift -= 8) {
            last |= static_cast<uint32_t>(*cursor) << shift;
        }
        sum = rotate_left_1(sum) + last;
    }
    return sum;
}

}  // namespace

// Called by kernel_entry with the four arguments the kernel was started with.
extern "C" void demo_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    const uint32_t checksum = image_checksum();
    console_puts("Demo kernel: a0=");
    console_put_hex(a0);
    console_puts(" a1=");
    console_put_hex(a1);
    console_puts(" a2=");
    console_put_hex(a2);
    console_puts(" a3=");
    console_put_hex(a3);
    console_puts(" checksum=");
    console_put_hex(checksum);
    console_put('\n');
}
