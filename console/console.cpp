// Console output: UART transmit, pieces of text, and the formatted-print
// engine with its number routine. See console.hpp for the format grammar.
#include "console/console.hpp"

#include "start/platform.hpp"

namespace {

constexpr uint32_t line_status_transmit_empty = 0x20;

// Back-to-back reads of the line status register, no delay and no time-out.
inline void wait_transmit_empty() {
    while ((platform::uart_read_line_status() & line_status_transmit_empty) == 0) {
    }
}

// The over-long piece: its message through the same output road, then the
// machine stops. Nothing of the piece itself has been placed or printed.
[[noreturn]] void fatal_piece() {
    console_write(0, "fatal error in lp_Print!", 24);
    platform::halt();
}

// Builds a text field of length characters in buffer: the n characters of
// text, after length - n spaces or, left adjusted, before them. The caller
// has settled length >= n and length <= print_buffer_size.
void build_text_field(char *buffer, const char *text, int32_t n, int32_t length,
                      bool left_adjust) {
    const int32_t text_at = left_adjust ? 0 : length - n;
    for (int32_t i = 0; i < length; i++)
        buffer[i] = ' ';
    for (int32_t i = 0; i < n; i++)
        buffer[text_at + i] = text[i];
}

}  // namespace

extern "C" void uart_putc(uint32_t character) {
    wait_transmit_empty();
    platform::uart_write_transmit(character);
    wait_transmit_empty();
}

extern "C" void console_write(uint32_t, const char *text, int32_t length) {
    // The closing piece of every lp_Print call: a lone NUL, never sent.
    if (length == 1 && text[0] == 0)
        return;
    for (int32_t i = 0; i < length; i++) {
        // Signed widening: bytes 0x80..0xFF go out as 0xFFFFFF80..0xFFFFFFFF.
        const int8_t byte = static_cast<int8_t>(text[i]);
        uart_putc(static_cast<uint32_t>(static_cast<int32_t>(byte)));
        if (byte == '\n')
            uart_putc('\r');
    }
}

extern "C" int32_t lp_FormatNumber(char *buffer, uint32_t value, uint32_t base,
                                   uint32_t negative, int32_t width, uint32_t left_adjust,
                                   char pad, uint32_t upper_case) {
    // Digits, least significant first, from buffer[0]; at least one.
    const char letters = upper_case ? 'A' : 'a';
    int32_t count = 0;
    for (;;) {
        const uint32_t quotient = value / base;
        const uint32_t digit = value - quotient * base;
        buffer[count++] = static_cast<char>(digit < 10 ? '0' + digit : letters + (digit - 10));
        if (value < base)
            break;
        value = quotient;
    }
    if (negative)
        buffer[count++] = '-';

    const int32_t length = count < width ? width : count;
    int32_t reversed = length;
    if (left_adjust) {
        // The number opens the field, spaces close it.
        for (int32_t i = count; i < length; i++)
            buffer[i] = ' ';
        reversed = count;
    } else if (negative && pad == '0') {
        // Zeros over the sign's place and up, the sign last: once reversed
        // it stands before the zeros.
        for (int32_t i = count - 1; i < length - 1; i++)
            buffer[i] = '0';
        buffer[length - 1] = '-';
    } else {
        for (int32_t i = count; i < length; i++)
            buffer[i] = pad;
    }
    for (int32_t front = 0, back = reversed - 1; front < back; front++, back--) {
        const char c = buffer[front];
        buffer[front] = buffer[back];
        buffer[back] = c;
    }
    return length;
}

extern "C" void lp_Print(const char *format, const uint32_t *arguments) {
    char buffer[print_buffer_size];
    for (;;) {
        // Literal run, up to the next "%" or NUL, printed in place.
        const char *run = format;
        while (*format != '%' && *format != 0)
            format++;
        const int32_t run_length = static_cast<int32_t>(format - run);
        if (run_length > print_buffer_size)
            fatal_piece();
        console_write(0, run, run_length);
        if (*format == 0) {
            console_write(0, "", 1);
            return;
        }

        // Conversion specification: each element at its own place only.
        format++;
        if (*format == 'l')
            format++;
        bool left_adjust = false;
        if (*format == '-') {
            left_adjust = true;
            format++;
        }
        char pad = ' ';
        if (*format == '0') {
            pad = '0';
            format++;
        }
        uint32_t width_digits = 0;
        while (*format >= '0' && *format <= '9')
            width_digits = width_digits * 10 + static_cast<uint32_t>(*format++ - '0');
        const int32_t width = static_cast<int32_t>(width_digits);
        if (*format == '.') {
            format++;
            while (*format >= '0' && *format <= '9')
                format++;
        }

        const char conversion = *format;
        uint32_t base = 0;
        switch (conversion) {
        case 'b':
            base = 2;
            break;
        case 'o':
        case 'O':
            base = 8;
            break;
        case 'd':
        case 'D':
        case 'u':
        case 'U':
            base = 10;
            break;
        case 'x':
        case 'X':
            base = 16;
            break;
        case 'c':
        case 's': {
            // A character field is a string field of one character: its
            // length is the width, or 1 when the width adds nothing (zero
            // or, through the width's wrap, negative).
            const uint32_t word = *arguments++;
            char character = static_cast<char>(word);
            const char *text = &character;
            int32_t n = 1;
            if (conversion == 's') {
                text = reinterpret_cast<const char *>(static_cast<uintptr_t>(word));
                n = 0;
                while (text[n] != 0)
                    n++;
            }
            const int32_t length = n < width ? width : n;
            if (length > print_buffer_size)
                fatal_piece();
            build_text_field(buffer, text, n, length, left_adjust);
            console_write(0, buffer, length);
            break;
        }
        case 0:
            // The format ends inside a specification: start again at the
            // NUL, which gives an empty run and the closing piece.
            continue;
        default:
            // Any other character, "%" included, is printed as itself.
            console_write(0, format, 1);
            break;
        }

        if (base != 0) {
            if (width > print_buffer_size)
                fatal_piece();
            uint32_t value = *arguments++;
            uint32_t negative = 0;
            if ((conversion == 'd' || conversion == 'D') && static_cast<int32_t>(value) < 0) {
                negative = 1;
                value = 0 - value;
            }
            const int32_t length = lp_FormatNumber(buffer, value, base, negative, width,
                                                   left_adjust, pad, conversion == 'X');
            console_write(0, buffer, length);
        }
        format++;
    }
}
