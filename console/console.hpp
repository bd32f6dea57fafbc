// Console output on the SoC UART: the loader's only way to report.
//
// Five routines, each reached only from the one above it:
//   console_printf  lays its arguments out as 32-bit words, calls lp_Print
//   lp_Print        walks the format, hands text to console_write in pieces
//   lp_FormatNumber builds one number field in lp_Print's buffer
//   console_write   sends one piece, a carriage return after each line feed
//   uart_putc       one character, waiting for the transmitter before and after
//
// Output is synchronous and polled: when a call returns, every character it
// wrote has left the transmit holding register. Nothing here keeps state.
#pragma once
#include <stdint.h>

// The conversion buffer of lp_Print, and the most characters one piece of
// output may hold (a literal run or one converted field; 256 is allowed).
constexpr int32_t print_buffer_size = 256;

extern "C" {

// Waits for bit 0x20 of the line status register, stores character (the
// character in the low 8 bits) into the transmit holding register, and waits
// for bit 0x20 again.
void uart_putc(uint32_t character);

// Sends length bytes of text, each widened as a signed 8-bit value, with a
// carriage return after every line feed (LF CR on the wire). A piece of
// length 1 holding a NUL sends nothing; a length of 0 or less (signed) sends
// nothing and does not read text. context is never read (always 0).
void console_write(uint32_t context, const char *text, int32_t length);

// The formatted-print engine. Format grammar after "%", in this fixed order,
// each element optional: "l" (only right after "%", ignored), "-" (left
// adjust), "0" (pad with zeros), width digits (wrapping 32-bit, read as
// signed), "." and digits (skipped), then the conversion character:
//   b            unsigned, base 2        o O     unsigned, base 8
//   d D          signed, base 10         u U     unsigned, base 10
//   x X          unsigned, base 16, lower / upper case digits
//   c            the low 8 bits of the word as a character
//   s            the word is the address of a NUL-terminated text
//   NUL          the format ends
//   anything else is printed as itself ("%%" prints "%").
// Each conversion other than NUL and "anything else" takes the next word of
// arguments. A piece longer than print_buffer_size prints
// "fatal error in lp_Print!" and halts the machine.
void lp_Print(const char *format, const uint32_t *arguments);

// Writes the field of one number into buffer[0 .. length-1] and returns
// length, the larger of width (signed) and the count of digits and sign.
// value is the magnitude; negative puts a "-" in front of it; left_adjust
// pads with spaces after the number; otherwise pad fills in front (with "0"
// the sign stands before the zeros). upper_case writes digits 10 to 15 as
// "A" to "F". base is 2, 8, 10 or 16. Nothing past buffer[length-1] is
// touched and no NUL is written.
int32_t lp_FormatNumber(char *buffer, uint32_t value, uint32_t base, uint32_t negative,
                        int32_t width, uint32_t left_adjust, char pad, uint32_t upper_case);

}  // extern "C"

namespace console_detail {
// One argument word: an integer (truncated or sign-extended to 32 bits), a
// character, or an address (the loader's addresses are 32 bits).
template <typename T>
constexpr uint32_t to_word(T *address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}
template <typename T>
constexpr uint32_t to_word(T value) {
    return static_cast<uint32_t>(value);
}
}  // namespace console_detail

// The one way for the loader to write text: the arguments become consecutive
// 32-bit words, in the order of the call, and lp_Print reads as many as the
// format's conversions take. The extra trailing word gives a call without
// arguments a word array too; lp_Print never reads it for a correct format.
template <typename... A>
inline void console_printf(const char *format, A... args) {
    const uint32_t words[] = {console_detail::to_word(args)..., 0};
    lp_Print(format, words);
}
