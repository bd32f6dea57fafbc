// boot_main on the host: the same source as the loader's, with the fake UART,
// the recording cache layer and a kernel jump that the test catches. The
// program is linked with payload_start, image_end and stack_top at fixed
// addresses (the Makefile gives them, image_end from the stream's length);
// memory from 0x80000000 is mapped so the kernel region and the payload lie
// where they lie on the board.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "boot/boot.hpp"
#include "start/link_symbols.hpp"
#include "tests/host/console_wire.hpp"
#include "tests/host/fake_machine.hpp"
#include "tests/host/fake_uart.hpp"
#include "tests/host/test_files.hpp"

namespace {

using bytes = std::vector<uint8_t>;
using tests::on_wire;

constexpr uintptr_t memory_start = 0x80000000;
constexpr size_t memory_size = 0x02000000;
constexpr uint32_t kernel_address = 0x80060000;

using tests::read_file;

const bytes &stream() {
    static const bytes it = read_file(BOOT_HOST_STREAM);
    return it;
}

const bytes &kernel() {
    static const bytes it = read_file(BOOT_HOST_KERNEL);
    return it;
}

uint8_t *at(uintptr_t address) { return reinterpret_cast<uint8_t *>(address); }

class BootHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        void *m = mmap(at(memory_start), memory_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        ASSERT_EQ(m, at(memory_start)) << "cannot map the board's memory";
    }

    // The payload as built, with edits; the kernel region filled with a
    // pattern; the boot words garbage; then boot_main until it jumps or halts.
    struct outcome {
        bool entered = false, halted = false;
        tests::kernel_entered kernel{};
        std::string wire;
    };

    outcome boot(const bytes &payload, uint32_t a0 = 1, uint32_t a1 = 2, uint32_t a2 = 3, uint32_t a3 = 4) {
        EXPECT_EQ(size_t(image_end - payload_start), payload.size());
        memcpy(const_cast<unsigned char *>(payload_start), payload.data(), payload.size());
        memset(at(kernel_address), 0xA5, kernel().size() + 8192);
        kernel_load_address = nullptr;
        payload_cursor = nullptr;
        payload_remaining = 0xDEADBEEF;
        kernel_image_size = 0xDEADBEEF;
        tests::fake_uart::reset(0);
        tests::fake_machine::reset();
        outcome result;
        try {
            boot_main(a0, a1, a2, a3);
        } catch (const tests::kernel_entered &k) {
            result.entered = true;
            result.kernel = k;
        } catch (const tests::machine_halted &) {
            result.halted = true;
        }
        result.wire = tests::fake_uart::wire();
        return result;
    }
};

const std::string banner = on_wire(
    "\n\nQuorvel kernel loader for AR7XXX/AR9XXX\n"
    "Built for QCA9563 boards: LZMA kernel to 0x80060000\n");

void set_size(bytes &payload, uint64_t size) {
    for (int i = 0; i < 8; i++)
        payload[5 + i] = uint8_t(size >> (8 * i));
}

TEST_F(BootHost, DecodesTheKernelAndHandsOverItsArguments) {
    const auto result = boot(stream(), 0x11111111, 0, 0xFFFFFFFF, 0x80060000);
    ASSERT_TRUE(result.entered);
    EXPECT_EQ(result.wire, banner + on_wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n"));
    EXPECT_EQ(result.kernel.entry, kernel_address);
    EXPECT_EQ(result.kernel.a0, 0x11111111u);
    EXPECT_EQ(result.kernel.a1, 0u);
    EXPECT_EQ(result.kernel.a2, 0xFFFFFFFFu);
    EXPECT_EQ(result.kernel.a3, 0x80060000u);
    EXPECT_EQ(result.kernel.stack, uint32_t(reinterpret_cast<uintptr_t>(stack_top)) - 16);
    EXPECT_EQ(memcmp(at(kernel_address), kernel().data(), kernel().size()), 0);
    EXPECT_EQ(*at(kernel_address + kernel().size()), 0xA5) << "written past the kernel region";

    // The boot words as the sequence leaves them: the cursor and count
    // stand right after the header, the decoder did not move them.
    EXPECT_EQ(kernel_load_address, at(kernel_address));
    EXPECT_EQ(payload_cursor, payload_start + 13);
    EXPECT_EQ(payload_remaining, stream().size() - 13);
    EXPECT_EQ(kernel_image_size, kernel().size());
    EXPECT_EQ(decoder_state.Properties.lc, 1u);
    EXPECT_EQ(decoder_state.Properties.lp, 2u);
    EXPECT_EQ(decoder_state.Properties.pb, 2u);
    EXPECT_EQ(decoder_state.Probs, probability_workspace);

    // One data then one instruction operation per line of the region.
    const auto &ops = tests::fake_machine::cache_operations();
    const uint32_t lines = uint32_t((kernel().size() + 31) / 32);
    ASSERT_EQ(ops.size(), 2 * size_t(lines));
    for (uint32_t i = 0; i < lines; i++) {
        ASSERT_EQ(ops[2 * i], (tests::cache_operation{tests::cache_operation::data_writeback_invalidate,
                                                      kernel_address + 32 * i}));
        ASSERT_EQ(ops[2 * i + 1], (tests::cache_operation{tests::cache_operation::instruction_invalidate,
                                                          kernel_address + 32 * i}));
    }
}

// The header's high size bytes and its dictionary size are never looked at.
TEST_F(BootHost, UnusedHeaderFieldsChangeNothing) {
    bytes payload = stream();
    for (int i : {1, 2, 3, 4, 9, 10, 11, 12})
        payload[i] = 0xFF;
    const auto result = boot(payload);
    ASSERT_TRUE(result.entered);
    EXPECT_EQ(memcmp(at(kernel_address), kernel().data(), kernel().size()), 0);
}

// A smaller declared size stops decoding there and walks only its lines; a
// larger one ends at the stream's end-of-stream marker and still walks the
// whole declared region.
TEST_F(BootHost, DeclaredSizeSetsTheRegion) {
    const uint32_t whole = uint32_t(kernel().size());
    for (uint32_t size : {1u, 32u, 33u, 4097u, whole + 4096}) {
        SCOPED_TRACE(size);
        bytes payload = stream();
        set_size(payload, size);
        const auto result = boot(payload);
        ASSERT_TRUE(result.entered);
        EXPECT_EQ(result.wire, banner + on_wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n"));
        const uint32_t decoded = std::min(size, whole);
        EXPECT_EQ(memcmp(at(kernel_address), kernel().data(), decoded), 0);
        EXPECT_EQ(*at(kernel_address + decoded), 0xA5);
        EXPECT_EQ(tests::fake_machine::cache_operations().size(), 2 * size_t((size + 31) / 32));
        EXPECT_EQ(kernel_image_size, size);
    }
}

// Refused headers and bad data end in their message and a halt, with no
// cache walk and no jump.
TEST_F(BootHost, BadPayloadsHalt) {
    const std::string halted = on_wire("\nSystem halted!\n");
    const std::string bad_size = on_wire("Incorrect kernel image size!\n") + halted;
    struct {
        const char *name;
        int at, count;  // bytes to set to value, none when count is 0
        uint8_t value;
        std::optional<uint64_t> size;  // size to declare instead of the real one
        std::string console;
        bool decoded;
    } cases[] = {
        {"properties 225", 0, 1, 225, {}, on_wire("Incorrect LZMA stream properties!\n") + halted, false},
        {"properties 255", 0, 1, 255, {}, on_wire("Incorrect LZMA stream properties!\n") + halted, false},
        {"size 0", 0, 0, 0, 0, bad_size, false},
        {"size over the limit", 0, 0, 0, 24772609, bad_size, false},
        {"size all ones", 0, 0, 0, ~0ull, bad_size, false},
        // Range code all ones: the first symbol decodes as a repeat, with
        // nothing written yet to repeat.
        {"data opening with a repeat", 14, 4, 0xFF, {}, on_wire("Decompressing kernel... failed, data error!\n") + halted, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes payload = stream();
        std::fill_n(payload.begin() + c.at, c.count, c.value);
        if (c.size)
            set_size(payload, *c.size);
        const auto result = boot(payload);
        ASSERT_TRUE(result.halted);
        EXPECT_EQ(tests::fake_uart::halts(), 1u);
        EXPECT_EQ(result.wire, banner + c.console);
        EXPECT_TRUE(tests::fake_machine::cache_operations().empty());
        EXPECT_EQ(payload_cursor, payload_start + 13) << "all 13 header bytes are read first";
        if (!c.decoded) {
            EXPECT_EQ(*at(kernel_address), 0xA5) << "the kernel region was written";
        }
    }
}

}  // namespace
