// Tests of the demo kernel: the host checksum and line that other tests
// expect, the built images' first words, and the images run in the board
// emulator as the loader starts them: raw at the kernel load address, entered
// at their first byte with four arguments.
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.hpp"
#include "tests/demo/checksum.hpp"
#include "tests/host/test_files.hpp"

namespace {

constexpr uint32_t load_address = 0x80060000;

using tests::read_file;

uint32_t word_at(const std::vector<uint8_t> &image, size_t offset) {
    return uint32_t(image[offset]) << 24 | uint32_t(image[offset + 1]) << 16 |
           uint32_t(image[offset + 2]) << 8 | image[offset + 3];
}

struct checksum_case {
    std::vector<uint8_t> bytes;
    uint32_t sum;
};

TEST(DemoKernelChecksum, KnownValues) {
    const checksum_case cases[] = {
        {{}, 0},
        {{0, 0, 0, 1}, 1},
        {{0x80, 0, 0, 0, 0, 0, 0, 1}, 2},                          // rotated, then added
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0xfffffffe},  // wraps modulo 2^32
        {{0xab}, 0xab000000},                                      // last word zero-padded
        {{1, 2, 3}, 0x01020300},
        {{0x12, 0x34, 0x56, 0x78, 0x9a}, 0x2468acf0 + 0x9a000000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(demo_kernel_checksum(c.bytes), c.sum) << c.bytes.size() << " bytes";
    }
}

TEST(DemoKernelChecksum, LineFormat) {
    EXPECT_EQ(demo_kernel_line({0, 0, 0, 1}, 0x1, 0xdeadbeef, 0, 0xffffffff),
              "Demo kernel: a0=00000001 a1=deadbeef a2=00000000 a3=ffffffff "
              "checksum=00000001\n\r");
}

struct image_file {
    const char *name;
    const char *path;
};

void PrintTo(const image_file &file, std::ostream *out) {
    *out << file.path;
}

class DemoKernelImage : public ::testing::TestWithParam<image_file> {
protected:
    void SetUp() override {
        image = read_file(GetParam().path);
        ASSERT_GT(image.size(), 0x408u) << GetParam().path << " is missing or too short";
    }

    // Loads image raw at the load address, runs it from its first byte with
    // distinctive arguments and checks that it halts.
    board::run_result run(board::machine &machine, const std::vector<uint8_t> &bytes) {
        machine.load_raw(load_address, bytes);
        board::run_result result = machine.run(load_address);
        EXPECT_EQ(result.reason, board::stop_reason::halted)
            << board::to_string(result.reason) << ": " << result.fault;
        return result;
    }

    board::options options() const {
        board::options o;
        o.args[0] = args[0];
        o.args[1] = args[1];
        o.args[2] = args[2];
        o.args[3] = args[3];
        o.instruction_limit = 1000000000;  // a runaway stops; a good run needs ~30M
        return o;
    }

    std::vector<uint8_t> image;
    const uint32_t args[4] = {0x13579bdf, 0x2468ace0, 0x80001234, 0xfedcba98};
};

// The start of a kernel image: zero words, a jump into the image, a zero word.
TEST_P(DemoKernelImage, BeginsWithZeroWordsAndAJumpIntoTheImage) {
    for (size_t i = 0; i < 0x400; ++i) {
        ASSERT_EQ(image[i], 0) << "byte " << i;
    }
    const uint32_t jump = word_at(image, 0x400);
    EXPECT_EQ(jump >> 26, 2u) << std::hex << jump << " is not J";
    const uint32_t target = ((load_address + 0x404) & 0xf0000000) | (jump & 0x03ffffff) << 2;
    EXPECT_GE(target, load_address + 0x408) << std::hex << target;
    EXPECT_LT(target, load_address + image.size()) << std::hex << target;
    EXPECT_EQ(word_at(image, 0x404), 0u);
}

// The line carries the arguments and the checksum of the whole image; the
// UART sees each character with the port empty before and after it, and the
// kernel writes nothing but its own BSS and stack above the image.
TEST_P(DemoKernelImage, PrintsItsArgumentsAndChecksumThenHalts) {
    board::options o = options();
    o.uart_busy_reads = 2;
    board::machine machine(o);
    run(machine, image);
    EXPECT_EQ(machine.console_text(), demo_kernel_line(image, args[0], args[1], args[2], args[3]));

    const auto &events = machine.uart_events();
    for (size_t i = 0; i < events.size(); ++i) {
        const auto &e = events[i];
        ASSERT_NE(e.kind, board::uart_event::fault) << "offset " << e.offset << " size " << e.size;
        if (e.kind != board::uart_event::transmit) {
            continue;
        }
        ASSERT_GT(i, 0u);
        EXPECT_EQ(events[i - 1].kind, board::uart_event::line_status) << "event " << i;
        EXPECT_TRUE(events[i - 1].value & 0x20) << "transmit while busy, event " << i;
        size_t next = i + 1;
        while (next < events.size() && events[next].kind == board::uart_event::line_status &&
               !(events[next].value & 0x20)) {
            ++next;
        }
        ASSERT_LT(next, events.size()) << "no wait for the port after event " << i;
        EXPECT_EQ(events[next].kind, board::uart_event::line_status) << "event " << next;
    }

    const uint32_t image_end = load_address + image.size();
    for (const auto &range : machine.changed_since_load()) {
        EXPECT_GE(range.start, image_end) << std::hex << range.start << "-" << range.end;
        EXPECT_LE(range.end, image_end + 0x10000) << std::hex << range.start << "-" << range.end;
    }
}

// A changed byte anywhere in the image, the last one included, changes the
// checksum printed, and the host computes the same one.
TEST_P(DemoKernelImage, ChecksumCoversTheWholeImage) {
    const std::string original = demo_kernel_line(image, args[0], args[1], args[2], args[3]);
    for (const size_t offset : {image.size() / 2, image.size() - 1}) {
        std::vector<uint8_t> changed = image;
        changed[offset] ^= 0x5a;
        board::machine machine(options());
        run(machine, changed);
        const std::string text = machine.console_text();
        EXPECT_EQ(text, demo_kernel_line(changed, args[0], args[1], args[2], args[3]))
            << "offset " << offset;
        EXPECT_NE(text, original) << "offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, DemoKernelImage,
                         ::testing::Values(image_file{"full", DEMO_KERNEL_FILE},
                                           image_file{"small", DEMO_KERNEL_SMALL_FILE}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
