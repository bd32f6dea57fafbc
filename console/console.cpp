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
    console_write(0, "fatal error in lp_Print!", 24);  // 24 characters, no line feed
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

// The base of a number conversion character, 0 for any other character.
// Only "b" has no upper-case twin ("B" prints itself); c | 0x20 maps exactly
// the two cases of a letter, and nothing else, to the lower-case letter.
uint32_t number_base(char conversion) {
    if (conversion == 'b')
        return 2;
    const char lower = static_cast<char>(conversion | 0x20);
    if (lower == 'o')
        return 8;
    if (lower == 'd' || lower == 'u')
        return 10;
    if (lower == 'x')
        return 16;
    return 0;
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
    // Fill after the characters produced; the field is then reversed, so
    // the fill ends up in front of the number, except when left adjusted,
    // where only the number is reversed and the spaces stay behind it.
    int32_t reversed = length;
    int32_t fill_from = count;
    char fill = pad;
    const bool zeros_after_sign = !left_adjust && negative && pad == '0';
    if (left_adjust) {
        fill = ' ';
        reversed = count;
    } else if (zeros_after_sign) {
        // Zeros over the sign's place and up, the sign last: once
        // reversed it stands before the zeros.
        fill_from = count - 1;
    }
    for (int32_t i = fill_from; i < length; i++)
        buffer[i] = fill;
    if (zeros_after_sign)
        buffer[length - 1] = '-';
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
        if (conversion == 0) {
            // The format ends inside a specification: start again at the
            // NUL, which gives an empty run and the closing piece.
            continue;
        }
        const uint32_t base = number_base(conversion);
        if (base == 0 && conversion != 'c' && conversion != 's') {
            // Any other character, "%" included, is printed as itself.
            console_write(0, format, 1);
            format++;
            continue;
        }

        // Every other conversion takes one argument word and builds its
        // field in the buffer. A character field is a string field of one
        // character: its length is the width, or 1 when the width adds
        // nothing (zero or, through the width's wrap, negative). A number
        // field is longer than the width only by its digits and sign, at
        // most 33 characters, so only its width can make it too long.
        const uint32_t word = *arguments++;
        char character = static_cast<char>(word);
        const char *text = &character;
        int32_t n = base == 0 ? 1 : 0;
        if (conversion == 's') {
            text = reinterpret_cast<const char *>(static_cast<uintptr_t>(word));
            n = 0;
            while (text[n] != 0)
                n++;
        }
        int32_t length = n < width ? width : n;
        if (length > print_buffer_size)
            fatal_piece();
        if (base != 0) {
            uint32_t value = word;
            uint32_t negative = 0;
            if ((conversion == 'd' || conversion == 'D') && static_cast<int32_t>(value) < 0) {
                negative = 1;
                value = 0 - value;
            }
            length = lp_FormatNumber(buffer, value, base, negative, width, left_adjust, pad,
                                     conversion == 'X');
        } else {
            build_text_field(buffer, text, n, length, left_adjust);
        }
        console_write(0, buffer, length);
        format++;
    }
}
