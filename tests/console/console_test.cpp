// Host tests of the console: the wire bytes and the UART access order for
// console_write, lp_Print, console_printf, and the fields of lp_FormatNumber.
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.hpp"
#include "tests/host/console_wire.hpp"
#include "tests/host/fake_uart.hpp"

namespace {

using tests::uart_access;
namespace fake_uart = tests::fake_uart;

const std::string fatal_message = "fatal error in lp_Print!";

// Memory below 4 GiB, where a 32-bit argument word can hold an address, as it
// does on the board. Each block ends right before a page that may not be
// touched, so a read past what the code may read faults at once.
class low_memory {
public:
    static low_memory &get() {
        static low_memory memory;
        return memory;
    }

    // Copies bytes so that the last one is the last readable byte.
    const char *place(const void *bytes, size_t size) {
        const size_t page = page_size();
        const size_t pages = (size + page - 1) / page + 1;
        void *block = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (block == MAP_FAILED)
            throw std::runtime_error("no memory below 4 GiB");
        char *guard = static_cast<char *>(block) + (pages - 1) * page;
        mprotect(guard, page, PROT_NONE);
        char *start = guard - size;
        if (size != 0)
            memcpy(start, bytes, size);
        return start;
    }

    // A NUL-terminated copy of text; the result's address as an argument word.
    uint32_t text(const std::string &text) {
        return word(place(text.c_str(), text.size() + 1));
    }

    // Argument words, the last one right before the untouchable page; with
    // no words, the address of that page itself.
    const uint32_t *words(const std::vector<uint32_t> &words) {
        return reinterpret_cast<const uint32_t *>(
            place(words.data(), words.size() * sizeof(uint32_t)));
    }

    // An address that may not be read at all.
    const char *forbidden() { return place("", 0); }

    static uint32_t word(const void *address) {
        const uintptr_t value = reinterpret_cast<uintptr_t>(address);
        if (value > UINT32_MAX)
            throw std::runtime_error("address above 4 GiB");
        return static_cast<uint32_t>(value);
    }

private:
    static size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
};

// One argument of a table case: an integer word, or a text whose address
// becomes the word.
struct argument {
    argument(uint32_t value) : word(value) {}
    static argument text(std::string s) {
        argument a(0);
        a.is_text = true;
        a.characters = std::move(s);
        return a;
    }
    uint32_t word;
    bool is_text = false;
    std::string characters;
};

argument text(std::string s) { return argument::text(std::move(s)); }

const uint32_t *argument_words(const std::vector<argument> &arguments) {
    std::vector<uint32_t> words;
    for (const argument &a : arguments)
        words.push_back(a.is_text ? low_memory::get().text(a.characters) : a.word);
    return low_memory::get().words(words);
}

// Runs lp_Print and returns the wire bytes; *halted tells whether it stopped
// the machine.
std::string print(const std::string &format, const std::vector<argument> &arguments,
                  uint32_t busy_reads = 0, bool *halted = nullptr) {
    const uint32_t *words = argument_words(arguments);
    // The format's NUL is its last readable byte: one pass, never past it.
    const char *in_place = low_memory::get().place(format.c_str(), format.size() + 1);
    fake_uart::reset(busy_reads);
    bool stopped = false;
    try {
        lp_Print(in_place, words);
    } catch (const tests::machine_halted &) {
        stopped = true;
    }
    if (halted)
        *halted = stopped;
    else
        EXPECT_FALSE(stopped) << "halted on \"" << format << "\"";
    EXPECT_EQ(fake_uart::check_polling(fake_uart::accesses()), "");
    return fake_uart::wire();
}

std::vector<uint32_t> words_of(const std::string &bytes) {
    std::vector<uint32_t> words;
    for (char c : bytes)
        words.push_back(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
    return words;
}

using tests::on_wire;

// ---- uart_putc and console_write ----

class console_write_test : public ::testing::TestWithParam<uint32_t> {};

TEST_P(console_write_test, each_store_waits_for_the_transmitter_before_and_after) {
    const uint32_t busy = GetParam();
    fake_uart::reset(busy);
    console_write(0, "A", 1);
    EXPECT_EQ(fake_uart::accesses(), fake_uart::expected_accesses({0x41}, busy));

    // The added carriage returns are waited for like every other character.
    fake_uart::reset(busy);
    const std::string piece = "\nSystem halted!\n";
    console_write(0, piece.data(), static_cast<int32_t>(piece.size()));
    const std::string wire = "\n\rSystem halted!\n\r";
    EXPECT_EQ(wire.size(), 18u);
    EXPECT_EQ(fake_uart::accesses(), fake_uart::expected_accesses(words_of(wire), busy));
    EXPECT_EQ(fake_uart::check_polling(fake_uart::accesses()), "");
}

TEST_P(console_write_test, uart_putc_stores_the_word_whole) {
    const uint32_t busy = GetParam();
    fake_uart::reset(busy);
    uart_putc(0xFFFFFF8A);
    EXPECT_EQ(fake_uart::accesses(), fake_uart::expected_accesses({0xFFFFFF8A}, busy));
}

INSTANTIATE_TEST_SUITE_P(busy_reads, console_write_test, ::testing::Values(0u, 7u));

TEST(console_write, pieces_that_send_nothing_touch_no_register) {
    // A lone NUL of length 1: the closing piece of every lp_Print call.
    fake_uart::reset(7);
    console_write(0, "", 1);
    EXPECT_TRUE(fake_uart::accesses().empty());

    // A length of 0 or less does not even read the text.
    const char *forbidden = low_memory::get().forbidden();
    for (int32_t length : {0, -1, INT32_MIN, -256}) {
        fake_uart::reset(7);
        console_write(0, forbidden, length);
        EXPECT_TRUE(fake_uart::accesses().empty()) << length;
    }
}

TEST(console_write, stores_each_byte_widened_as_signed) {
    struct piece_case {
        std::string piece;
        std::vector<uint32_t> stores;
    };
    const piece_case cases[] = {
        {std::string("\0\0", 2), {0, 0}},
        {std::string("a\0b", 3), {0x61, 0, 0x62}},
        {"\r\n", {0x0D, 0x0A, 0x0D}},
        {"\n", {0x0A, 0x0D}},
        {"\r", {0x0D}},
        // 0x8A is no line feed: no carriage return after it.
        {"\x8A\xFF\x7F", {0xFFFFFF8A, 0xFFFFFFFF, 0x0000007F}},
        {"\x80\n", {0xFFFFFF80, 0x0A, 0x0D}},
        {"x", {0x78}},
    };
    for (const piece_case &c : cases) {
        fake_uart::reset();
        console_write(0, c.piece.data(), static_cast<int32_t>(c.piece.size()));
        EXPECT_EQ(fake_uart::stores(), c.stores) << testing::PrintToString(c.piece);
        EXPECT_EQ(fake_uart::check_polling(fake_uart::accesses()), "");
    }
}

TEST(console_write, reads_exactly_length_bytes) {
    // The piece needs no NUL: the byte after it lies on a forbidden page.
    const char *piece = low_memory::get().place("abc", 3);
    fake_uart::reset();
    console_write(0, piece, 3);
    EXPECT_EQ(fake_uart::wire(), "abc");
}

// ---- lp_Print ----

struct print_case {
    std::string format;
    std::vector<argument> arguments;
    std::string printed;  // before the carriage returns of the wire
};

std::string spaces(size_t n) { return std::string(n, ' '); }

const print_case print_cases[] = {
    {"", {}, ""},
    {"plain text\n", {}, "plain text\n"},
    {std::string(256, 'r'), {}, std::string(256, 'r')},
    {std::string(256, 'r') + "%d" + std::string(256, 's'), {3},
     std::string(256, 'r') + "3" + std::string(256, 's')},
    // A format that ends inside a specification simply ends.
    {"tail%", {}, "tail"},
    {"tail%-08", {}, "tail"},
    {"tail%5", {}, "tail"},
    {"tail%.", {}, "tail"},
    {"tail%l", {}, "tail"},
    {"tail%l-05.3", {}, "tail"},
    // Characters without a row print themselves and take no word.
    {"%%", {}, "%"},
    {"%5%", {}, "%"},
    {"%%d", {}, "%d"},
    {"%q", {}, "q"},
    {"%-5q", {}, "q"},
    {"%q%d", {7}, "q7"},
    {"%B%C%S%L", {}, "BCSL"},
    {"%\xB0", {}, "\xB0"},
    {"a\xA5z", {}, "a\xA5z"},
    // Elements out of their fixed order end the specification.
    {"%-ld", {}, "ld"},
    {"%5ld", {}, "ld"},
    {"%lld", {}, "ld"},
    {"%0-5d", {}, "-5d"},
    {"%--5d", {}, "-5d"},
    {"%.-5d", {}, "-5d"},
    {"%5.3.2d", {}, ".2d"},
    {"%l-5d", {7}, "7    "},
    {"%l05d", {7}, "00007"},
    {"%005d", {7}, "00007"},
    {"%00d", {7}, "7"},
    {"%-0d", {7}, "7"},
    // There is no precision.
    {"%.3d", {9}, "9"},
    {"%5.2x", {0xAB}, "   ab"},
    {"%.5s", {text("abcdefgh")}, "abcdefgh"},
    {"%.s", {text("zz")}, "zz"},
    // Numbers.
    {"%d", {static_cast<uint32_t>(-42)}, "-42"},
    {"%5d", {static_cast<uint32_t>(-42)}, "  -42"},
    {"%-5d", {static_cast<uint32_t>(-42)}, "-42  "},
    {"%05d", {static_cast<uint32_t>(-42)}, "-0042"},
    {"%-05d", {static_cast<uint32_t>(-42)}, "-42  "},
    {"%d", {0x80000000}, "-2147483648"},
    {"%d", {0x7FFFFFFF}, "2147483647"},
    {"%D", {static_cast<uint32_t>(-7)}, "-7"},
    {"%d", {0}, "0"},
    {"%u", {4294967295}, "4294967295"},
    {"%U", {4294967295}, "4294967295"},
    {"%5u", {static_cast<uint32_t>(-42)}, "4294967254"},
    {"%x", {0xBEEF}, "beef"},
    {"%X", {0xBEEF}, "BEEF"},
    {"%x", {static_cast<uint32_t>(-1)}, "ffffffff"},
    {"%o", {8}, "10"},
    {"%O", {8}, "10"},
    {"%b", {5}, "101"},
    {"%b", {0}, "0"},
    {"%08x", {0x80060000}, "80060000"},
    {"%08x", {0xAB}, "000000ab"},
    {"%03x", {0xABCDE}, "abcde"},
    {"%-6X|", {0xABC}, "ABC   |"},
    // Characters: low 8 bits, fill always spaces.
    {"%c", {0x141}, "A"},
    {"%3c", {0x42}, "  B"},
    {"%-3c", {0x42}, "B  "},
    {"%03c", {0x42}, "  B"},
    {"%0c", {0x42}, "B"},
    {"%c", {0xB0}, "\xB0"},
    {"%c", {'\n'}, "\n"},
    {"%c", {0}, ""},
    {"%1c", {0}, ""},
    {"%-c", {0}, ""},
    {"%8c", {0}, spaces(7) + std::string(1, '\0')},
    {"%-3c", {0}, std::string(1, '\0') + spaces(2)},
    // Strings: the whole text always, fill always spaces.
    {"%s", {text("ab")}, "ab"},
    {"%8s", {text("ab")}, spaces(6) + "ab"},
    {"%-8s", {text("ab")}, "ab" + spaces(6)},
    {"%08s", {text("ab")}, spaces(6) + "ab"},
    {"%1s", {text("abc")}, "abc"},
    {"%s", {text("")}, ""},
    {"%5s", {text("")}, spaces(5)},
    {"%s", {text("\xA5%d\n")}, "\xA5%d\n"},
    // Exactly 256 characters per piece are allowed.
    {"%256d", {42}, spaces(254) + "42"},
    {"%-256d|", {42}, "42" + spaces(254) + "|"},
    {"%0256d", {static_cast<uint32_t>(-42)}, "-" + std::string(253, '0') + "42"},
    {"%256c", {'c'}, spaces(255) + "c"},
    {"%-256s", {text("ab")}, "ab" + spaces(254)},
    {"%s", {text(std::string(256, 't'))}, std::string(256, 't')},
    {"%256s", {text(std::string(256, 't'))}, std::string(256, 't')},
    // The width wraps modulo 2^32 and is then read as signed.
    {"%4294967297d", {7}, "7"},
    {"%4294967301d", {7}, "    7"},
    {"%4294967295d", {7}, "7"},
    {"%-4294967295d", {7}, "7"},
    {"%4294967295s", {text("ab")}, "ab"},
    {"%4294967295c", {'z'}, "z"},
    {"%4294967040d", {1}, "1"},  // -256: a negative width, not an over-long one
    {"%-2147483648c", {'z'}, "z"},
    {"%42949672960s", {text("ab")}, "ab"},
    // Words are taken in order, one per conversion.
    {"%d %d %d %d %d", {1, 2, 3, 4, 5}, "1 2 3 4 5"},
    {"%s=%c%x%%%5s|", {text("key"), '!', 0x1F, text("v")}, "key=!1f%    v|"},
    {"Starting kernel at %08x...\n\n", {0x80060000}, "Starting kernel at 80060000...\n\n"},
};

TEST(lp_Print, prints_each_format_as_its_pieces) {
    for (uint32_t busy : {0u, 7u})
        for (const print_case &c : print_cases)
            EXPECT_EQ(print(c.format, c.arguments, busy), on_wire(c.printed))
                << "format \"" << c.format << "\", busy " << busy;
}

struct fatal_case {
    std::string format;
    std::vector<argument> arguments;
    std::string printed_before;  // what earlier pieces of the call printed
};

const fatal_case fatal_cases[] = {
    {std::string(257, 'r'), {}, ""},
    {std::string(257, 'r') + "%d", {1}, ""},
    {"abc%257d", {7}, "abc"},
    {"abc%-0257d", {7}, "abc"},
    {"%257c", {'c'}, ""},
    {"%-257s", {text("ab")}, ""},
    {"%s", {text(std::string(257, 't'))}, ""},
    {"%300s", {text(std::string(257, 't'))}, ""},
    {"%2147483647u", {1}, ""},
    {"one\n%d two %257x three", {1, 2}, "one\n1 two "},
    {"%s%s", {text("ok"), text(std::string(300, 't'))}, "ok"},
};

TEST(lp_Print, an_over_long_piece_prints_only_the_fatal_message_and_halts) {
    for (uint32_t busy : {0u, 7u})
        for (const fatal_case &c : fatal_cases) {
            bool halted = false;
            const std::string wire = print(c.format, c.arguments, busy, &halted);
            EXPECT_TRUE(halted) << c.format;
            EXPECT_EQ(fake_uart::halts(), 1u);
            EXPECT_EQ(wire, on_wire(c.printed_before) + fatal_message) << c.format;
        }
}

// ---- console_printf ----

TEST(console_printf, lays_out_its_arguments_as_words_in_call_order) {
    fake_uart::reset();
    console_printf("Starting kernel at %08x...\n\n", 0x80060000u);
    EXPECT_EQ(fake_uart::wire(), "Starting kernel at 80060000...\n\r\n\r");

    fake_uart::reset();
    console_printf("%d %d %d %d %d", 1, 2, 3, 4, 5);
    EXPECT_EQ(fake_uart::wire(), "1 2 3 4 5");

    // Narrow, wide-but-32-bit, signed, character and address arguments.
    const char *low = reinterpret_cast<const char *>(
        static_cast<uintptr_t>(low_memory::get().text("low text")));
    fake_uart::reset();
    console_printf("%d|%u|%x|%c|%s|%d", static_cast<int8_t>(-3), static_cast<uint16_t>(65535),
                   0xDEADBEEFu, 'Q', low, -2147483647 - 1);
    EXPECT_EQ(fake_uart::wire(), "-3|65535|deadbeef|Q|low text|-2147483648");

    fake_uart::reset();
    console_printf("%08x", reinterpret_cast<const unsigned char *>(0x80060000u));
    EXPECT_EQ(fake_uart::wire(), "80060000");
}

TEST(console_printf, the_empty_format_touches_no_register) {
    fake_uart::reset(7);
    console_printf("");
    EXPECT_TRUE(fake_uart::accesses().empty());
}

class console_printf_busy_test : public ::testing::TestWithParam<uint32_t> {};

TEST_P(console_printf_busy_test, banner_reaches_the_wire_in_order_with_every_wait) {
    const uint32_t busy = GetParam();
    fake_uart::reset(busy);
    console_printf("\n\nQuorvel kernel loader for AR7XXX/AR9XXX\n");
    const std::string wire = "\n\r\n\rQuorvel kernel loader for AR7XXX/AR9XXX\n\r";
    EXPECT_EQ(fake_uart::wire(), wire);
    EXPECT_EQ(fake_uart::accesses(), fake_uart::expected_accesses(words_of(wire), busy));

    fake_uart::reset(busy);
    console_printf("%s %5d%c\n", reinterpret_cast<const char *>(static_cast<uintptr_t>(
                                     low_memory::get().text("\xFFtext"))),
                   -12, '.');
    const std::string wire2 = "\xFFtext   -12.\n\r";
    EXPECT_EQ(fake_uart::accesses(), fake_uart::expected_accesses(words_of(wire2), busy));
}

INSTANTIATE_TEST_SUITE_P(busy_reads, console_printf_busy_test, ::testing::Values(0u, 7u));

// ---- lp_FormatNumber ----

struct number_case {
    uint32_t value;
    uint32_t base;
    uint32_t negative;
    int32_t width;
    uint32_t left_adjust;
    char pad;
    uint32_t upper_case;
    std::string field;
};

const number_case number_cases[] = {
    {255, 16, 0, 8, 0, '0', 0, "000000ff"},
    {255, 16, 0, 8, 0, '0', 1, "000000FF"},
    {0, 10, 0, 0, 0, ' ', 0, "0"},
    {0, 16, 1, 0, 0, ' ', 0, "-0"},
    {42, 10, 1, 6, 0, '0', 0, "-00042"},
    {42, 10, 1, 6, 0, ' ', 0, "   -42"},
    {42, 10, 1, 6, 1, '0', 0, "-42   "},
    {42, 10, 1, 6, 1, ' ', 0, "-42   "},
    {42, 10, 1, 2, 0, '0', 0, "-42"},
    {42, 10, 1, 3, 0, '0', 0, "-42"},
    {42, 10, 1, 4, 0, '0', 0, "-042"},
    {5, 2, 0, 0, 0, ' ', 0, "101"},
    {4294967295, 2, 0, 0, 0, ' ', 0, std::string(32, '1')},
    {4294967295, 10, 0, 0, 0, ' ', 0, "4294967295"},
    {4294967295, 8, 0, 0, 0, ' ', 0, "37777777777"},
    {4294967295, 16, 0, 0, 0, ' ', 1, "FFFFFFFF"},
    {4294967295, 2, 1, 0, 0, ' ', 0, "-" + std::string(32, '1')},
    {2147483648, 10, 1, 0, 0, ' ', 0, "-2147483648"},
    {123, 10, 0, 7, 1, '0', 0, "123    "},
    {7, 8, 0, 4, 0, '0', 0, "0007"},
    {1234, 10, 0, 2, 0, ' ', 0, "1234"},
    {42, 10, 0, -5, 0, '0', 0, "42"},
    {42, 10, 1, -5, 1, '0', 0, "-42"},
    {42, 10, 0, INT32_MIN, 0, '0', 0, "42"},
    {42, 10, 0, 256, 0, ' ', 0, spaces(254) + "42"},
    {42, 10, 1, 256, 0, '0', 0, "-" + std::string(253, '0') + "42"},
    {0xABCDEF, 16, 0, 0, 0, ' ', 0, "abcdef"},
    {10, 16, 0, 3, 0, '*', 0, "**a"},
    // Flags are set by any nonzero word, not only by 1.
    {0xBEEF, 16, 0x80000000, 7, 0x100, '0', 2, "-BEEF  "},
    {0xBEEF, 16, 0x10, 7, 0, '0', 0x80000000, "-00BEEF"},
};

TEST(lp_FormatNumber, builds_the_field_at_the_start_of_the_buffer_and_nothing_else) {
    for (const number_case &c : number_cases) {
        const char untouched = '\x5A';
        char buffer[300];
        memset(buffer, untouched, sizeof buffer);
        const int32_t length = lp_FormatNumber(buffer, c.value, c.base, c.negative, c.width,
                                               c.left_adjust, c.pad, c.upper_case);
        const std::string where = "value " + std::to_string(c.value) + " base " +
                                  std::to_string(c.base) + " width " + std::to_string(c.width);
        ASSERT_EQ(length, static_cast<int32_t>(c.field.size())) << where;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), c.field) << where;
        for (size_t i = static_cast<size_t>(length); i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], untouched) << where << ": buffer[" << i << "] written";
    }
}

TEST(lp_FormatNumber, a_full_buffer_ends_at_its_last_character) {
    // The longest field lp_Print accepts, in a buffer of exactly that size
    // that ends right before an untouchable page.
    char *buffer = const_cast<char *>(low_memory::get().place(std::string(256, 'x').data(), 256));
    for (uint32_t negative : {0u, 1u})
        for (uint32_t left : {0u, 1u})
            for (char pad : {' ', '0'})
                EXPECT_EQ(lp_FormatNumber(buffer, 4294967295u, 2, negative, 256, left, pad, 0),
                          256);
    EXPECT_EQ(std::string(buffer, 256), "-" + std::string(32, '1') + spaces(223));
}

}  // namespace
