// The boot road on the board: loader images built with the demo kernel and
// with bad payloads, entered as the boot monitor enters them.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "tests/demo/checksum.hpp"
#include "tests/host/console_wire.hpp"
#include "tests/host/symbol_list.hpp"
#include "tests/host/test_files.hpp"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint32_t load_address = 0x80060000;
constexpr uint32_t link_address = 0x81800000;
constexpr uint32_t kernel_address = 0x80060000;
constexpr uint32_t line_size = 32;

using tests::read_file;

// A loader image as built: its raw bytes and the link's symbols.
struct image {
    bytes raw;
    std::map<std::string, uint32_t> symbols;

    uint32_t symbol(const std::string &name) const {
        auto it = symbols.find(name);
        EXPECT_NE(it, symbols.end()) << "no symbol " << name;
        return it == symbols.end() ? 0 : it->second;
    }
};

image load_image(const std::string &prefix) {
    image result;
    result.raw = read_file(prefix + ".bin");
    result.symbols = tests::read_symbols(prefix + ".syms");
    return result;
}

const image &main_image() {
    static const image it = load_image("build/loader");
    return it;
}

image variant(const std::string &name) { return load_image("build/tests/boot/" + name); }

std::string wire(const std::string &text) { return tests::on_wire(text); }

const std::string banner = wire(
    "\n\nQuorvel kernel loader for AR7XXX/AR9XXX\n"
    "Built for QCA9563 boards: LZMA kernel to 0x80060000\n");

const std::string halted = wire("\nSystem halted!\n");

// Options for a run through to a halt, the kernel's own or the loader's.
board::options to_halt(uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    board::options options;
    options.args[0] = a0;
    options.args[1] = a1;
    options.args[2] = a2;
    options.args[3] = a3;
    options.code_aliases = {link_address};
    options.instruction_limit = 4000000000ull;
    return options;
}

struct boot_run {
    std::unique_ptr<board::machine> machine;
    board::run_result result;
};

// Boots the image loaded at where; stops at the kernel's entry (the second
// time 0x80060000 is reached when loaded there, the first otherwise), or at
// stop_at when given.
boot_run boot(const image &img, board::options options, uint32_t where = load_address,
              uint32_t stop_at = 0) {
    if (stop_at) {
        options.stop_address = stop_at;
        options.stop_hit = 1;
    } else {
        options.stop_address = kernel_address;
        options.stop_hit = where == kernel_address ? 2 : 1;
    }
    options.code_aliases = {link_address};
    if (!options.instruction_limit)
        options.instruction_limit = 4000000000ull;
    boot_run run;
    run.machine = std::make_unique<board::machine>(options);
    run.machine->load_raw(where, img.raw);
    run.result = run.machine->run(where);
    return run;
}

struct cache_line_op {
    uint32_t op, address;
};

bool inside(uint32_t address, uint32_t start, uint32_t end) { return address >= start && address < end; }

// Every store comes right after a status read that saw the transmitter
// ready, and is followed by reads until one sees it ready again before the
// next store: nothing is stored into a busy transmitter, and nothing is
// left in it when the console returns.
void expect_every_store_waited(const board::machine &m) {
    const auto &events = m.uart_events();
    bool ready_seen = false;  // since the last store
    size_t stores = 0;
    for (size_t i = 0; i < events.size(); i++) {
        ASSERT_NE(events[i].kind, board::uart_event::fault) << "UART fault at event " << i;
        if (events[i].kind == board::uart_event::line_status) {
            ready_seen = events[i].value & 0x20;
            continue;
        }
        ASSERT_TRUE(ready_seen) << "store " << stores << " into a busy transmitter";
        ASSERT_GT(i, 0u);
        EXPECT_EQ(events[i - 1].kind, board::uart_event::line_status);
        ready_seen = false;
        stores++;
    }
    EXPECT_TRUE(ready_seen) << "no wait after the last store";
    EXPECT_GT(stores, 0u);
}

// The whole road with the demo kernel: console, kernel bytes, hand-off
// registers, both cache walks and every byte the boot changed.
TEST(BootRoad, DemoKernelBootsAndIsHandedItsArguments) {
    const image &img = main_image();
    const bytes kernel = read_file("build/demo/kernel.bin");
    board::options options;
    options.args[0] = 0x12345678;
    options.args[1] = 0x9ABCDEF0;
    options.args[2] = 0x80001000;
    options.args[3] = 0xFEDCBA98;
    auto run = boot(img, options);
    ASSERT_EQ(run.result.reason, board::stop_reason::address_reached) << run.result.fault;
    const auto &m = *run.machine;
    const uint32_t bss_start = img.symbol("bss_start"), bss_end = img.symbol("bss_end");
    const uint32_t stack_top = img.symbol("stack_top");

    EXPECT_EQ(m.console_text(),
              banner + wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n"));

    // Hand-off.
    const auto &r = run.result.regs;
    EXPECT_EQ(r.a0, 0x12345678u);
    EXPECT_EQ(r.a1, 0x9ABCDEF0u);
    EXPECT_EQ(r.a2, 0x80001000u);
    EXPECT_EQ(r.a3, 0xFEDCBA98u);
    EXPECT_EQ(r.sp, stack_top - 16);
    EXPECT_EQ(r.t9, kernel_address);
    EXPECT_EQ(r.status, 0x1040FF00u);
    EXPECT_EQ(r.config, 0x80000083u);

    // The kernel region holds the kernel byte for byte.
    EXPECT_TRUE(m.read_memory(kernel_address, uint32_t(kernel.size())) == kernel);

    // Start-up walk: D then I on every line from the link address up to the
    // last line below bss_start, then one SYNC; the kernel walk after it
    // covers the kernel's lines and has no SYNC.
    std::vector<cache_line_op> ops;
    size_t syncs_before = 0, syncs_after = 0;
    size_t startup_ops = 0;
    bool after_sync = false;
    for (const auto &e : m.platform_events()) {
        if (e.kind == board::platform_event::sync) {
            (after_sync ? syncs_after : syncs_before)++;
            after_sync = true;
        } else if (e.kind == board::platform_event::cache) {
            ops.push_back({e.cache_op, e.address});
            if (!after_sync)
                startup_ops++;
        }
    }
    EXPECT_EQ(syncs_before, 1u);
    EXPECT_EQ(syncs_after, 0u);
    const uint32_t startup_lines = (bss_start - link_address) / line_size;
    ASSERT_EQ(startup_ops, 2 * size_t(startup_lines));
    for (uint32_t i = 0; i < startup_lines; i++) {
        ASSERT_EQ(ops[2 * i].op, 0x15u);
        ASSERT_EQ(ops[2 * i].address, link_address + i * line_size);
        ASSERT_EQ(ops[2 * i + 1].op, 0x10u);
        ASSERT_EQ(ops[2 * i + 1].address, link_address + i * line_size);
    }
    const uint32_t kernel_lines = uint32_t((kernel.size() + line_size - 1) / line_size);
    ASSERT_EQ(ops.size() - startup_ops, 2 * size_t(kernel_lines));
    for (uint32_t i = 0; i < kernel_lines; i++) {
        const auto &d = ops[startup_ops + 2 * i], &in = ops[startup_ops + 2 * i + 1];
        ASSERT_EQ(d.op, 0x15u);
        ASSERT_EQ(d.address, kernel_address + i * line_size);
        ASSERT_EQ(in.op, 0x10u);
        ASSERT_EQ(in.address, kernel_address + i * line_size);
    }

    // Nothing changed outside the loader's copy, BSS, stack, workspace and
    // the kernel region; the deepest stack use stays small.
    const uint32_t workspace_end = stack_top + 4 * (1846 + (768u << 3));
    uint32_t deepest = stack_top;
    for (const auto &range : m.changed_since_load()) {
        for (uint32_t a = range.start; a < range.end; a++) {
            const bool allowed = inside(a, kernel_address, kernel_address + uint32_t(kernel.size())) ||
                                 inside(a, link_address, workspace_end);
            ASSERT_TRUE(allowed) << std::hex << "byte changed at 0x" << a;
            if (inside(a, bss_end, stack_top))
                deepest = std::min(deepest, a);
        }
    }
    const uint32_t stack_used = stack_top - 16 - deepest;
    RecordProperty("deepest_stack_bytes", int(stack_used));
    printf("deepest stack use: %u bytes\n", stack_used);
    EXPECT_LT(stack_used, 512u);
    EXPECT_TRUE(m.read_memory(stack_top - 16, 16) == bytes([&] {
                    bytes pattern;
                    for (uint32_t a = stack_top - 16; a < stack_top; a++)
                        pattern.push_back(board::fill_pattern(a));
                    return pattern;
                }()))
        << "the 16 bytes above the initial stack pointer were written";
}

// The small demo kernel boots with any arguments and start-up registers:
// they reach the kernel bit for bit, Status and Config change only where
// the start-up sets them.
TEST(BootRoad, ArgumentsAndProcessorStateReachTheKernel) {
    const image img = variant("small");
    const bytes kernel = read_file("build/demo/kernel-small.bin");
    struct {
        uint32_t args[4];
        uint32_t status, config;
        uint32_t status_after, config_after;
    } cases[] = {
        {{0, 0, 0, 0}, 0x0040FF07, 0x80000082, 0x1040FF00, 0x80000083},
        {{~0u, ~0u, ~0u, ~0u}, 0x1040FF00, 0x80000083, 0x1040FF00, 0x80000083},
        {{1, 0x80060000, 0x81800000, 0xB8020000}, 0x00400004, 0x8000A485, 0x10400000, 0x8000A483},
    };
    for (const auto &c : cases) {
        board::options options;
        std::copy(std::begin(c.args), std::end(c.args), options.args);
        options.status = c.status;
        options.config = c.config;
        auto run = boot(img, options);
        ASSERT_EQ(run.result.reason, board::stop_reason::address_reached) << run.result.fault;
        const auto &r = run.result.regs;
        EXPECT_EQ(r.a0, c.args[0]);
        EXPECT_EQ(r.a1, c.args[1]);
        EXPECT_EQ(r.a2, c.args[2]);
        EXPECT_EQ(r.a3, c.args[3]);
        EXPECT_EQ(r.status, c.status_after) << std::hex << c.status;
        EXPECT_EQ(r.config, c.config_after) << std::hex << c.config;
        EXPECT_EQ(r.t9, kernel_address);
        EXPECT_EQ(r.sp, img.symbol("stack_top") - 16);
        EXPECT_TRUE(run.machine->read_memory(kernel_address, uint32_t(kernel.size())) == kernel);
    }
}

// Run on to the kernel's own halt: its console line shows the arguments it
// received and the checksum of the image it found in memory.
TEST(BootRoad, DemoKernelPrintsItsLine) {
    const image img = variant("small");
    const bytes kernel = read_file("build/demo/kernel-small.bin");
    board::machine m(to_halt(0xA0A0A0A0, 0xA1A1A1A1, 0, 0xFFFFFFFF));
    m.load_raw(load_address, img.raw);
    auto result = m.run(load_address);
    ASSERT_EQ(result.reason, board::stop_reason::halted) << result.fault;
    EXPECT_EQ(m.console_text(), banner +
                                    wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n") +
                                    demo_kernel_line(kernel, 0xA0A0A0A0, 0xA1A1A1A1, 0, 0xFFFFFFFF));
}

// The start-up's coprocessor 0 writes, in order, with the barriers where
// they belong: none after Watch and Cause, one after Status, a plain
// no-operation after Config, one after Count and Compare. Nothing else
// touches coprocessor 0 before the kernel.
TEST(BootRoad, StartupSetsUpTheProcessorInOrder) {
    const image img = variant("size1");
    board::options options;
    options.status = 0x0040FF07;
    options.config = 0x80000082;
    auto run = boot(img, options);
    ASSERT_EQ(run.result.reason, board::stop_reason::address_reached) << run.result.fault;
    using k = board::platform_event;
    struct step {
        k::kind_t kind;
        uint32_t reg, value;
    } expected[] = {
        {k::mtc0, 18, 0},          {k::mtc0, 19, 0},          {k::mtc0, 13, 0},
        {k::mfc0, 12, 0x0040FF07}, {k::mtc0, 12, 0x1040FF00}, {k::ehb, 0, 0},
        {k::mfc0, 16, 0x80000082}, {k::mtc0, 16, 0x80000083}, {k::mtc0, 9, 0},
        {k::mtc0, 11, 0},          {k::ehb, 0, 0},
    };
    std::vector<board::platform_event> cp0;
    for (const auto &e : run.machine->platform_events())
        if (e.kind != k::cache && e.kind != k::sync)
            cp0.push_back(e);
    ASSERT_EQ(cp0.size(), std::size(expected));
    for (size_t i = 0; i < cp0.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cp0[i].kind, expected[i].kind);
        if (expected[i].kind == k::mtc0 || expected[i].kind == k::mfc0) {
            EXPECT_EQ(cp0[i].cp0_reg, expected[i].reg);
            EXPECT_EQ(cp0[i].cp0_sel, 0u);
            EXPECT_EQ(cp0[i].value, expected[i].value) << std::hex << cp0[i].value;
        }
    }
    // The Count write follows the Config write after exactly one plain
    // no-operation (an all-zero word in the image); the start-up runs at the
    // load address from its first instruction on.
    EXPECT_EQ(cp0[0].pc, load_address);
    EXPECT_EQ(cp0[8].pc, cp0[7].pc + 8);
    const uint32_t nop_offset = cp0[7].pc + 4 - load_address;
    ASSERT_LT(nop_offset + 4, img.raw.size());
    EXPECT_EQ(img.raw[nop_offset] | img.raw[nop_offset + 1] | img.raw[nop_offset + 2] | img.raw[nop_offset + 3], 0);
}

// Loaded at its link address the start-up copies nothing, walks no cache
// and issues no SYNC, but still clears the BSS words.
TEST(BootRoad, AtTheLinkAddressNothingIsCopied) {
    const image img = variant("small");
    const uint32_t bss_start = img.symbol("bss_start"), bss_end = img.symbol("bss_end");
    board::options options;
    options.stop_address = img.symbol("boot_main");
    options.stop_hit = 1;
    options.instruction_limit = 100000;
    board::machine m(options);
    m.load_raw(link_address, img.raw);
    for (uint32_t a = bss_start; a < bss_end; a += 4) {
        const uint8_t garbage[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        m.write_memory(a, garbage, 4);
    }
    auto result = m.run(link_address);
    ASSERT_EQ(result.reason, board::stop_reason::address_reached) << result.fault;
    for (const auto &e : m.platform_events()) {
        EXPECT_NE(e.kind, board::platform_event::cache) << std::hex << e.pc;
        EXPECT_NE(e.kind, board::platform_event::sync) << std::hex << e.pc;
    }
    EXPECT_TRUE(m.read_memory(bss_start, 32) == bytes(32, 0));
    EXPECT_EQ(result.regs.sp, img.symbol("stack_top") - 16);
    // Nothing but the BSS changed before boot_main.
    for (const auto &range : m.changed_since_load()) {
        EXPECT_GE(range.start, bss_start);
        EXPECT_LE(range.end, bss_end);
    }
}

// Loaded at 0x80060000 the BSS is cleared as well, and boot_main is
// entered with the stack set.
TEST(BootRoad, BssIsClearedBeforeBootMain) {
    const image img = variant("small");
    board::options options;
    auto run = boot(img, options, load_address, img.symbol("boot_main"));
    ASSERT_EQ(run.result.reason, board::stop_reason::address_reached) << run.result.fault;
    EXPECT_TRUE(run.machine->read_memory(img.symbol("bss_start"), 32) == bytes(32, 0));
    EXPECT_EQ(run.result.regs.sp, img.symbol("stack_top") - 16);
    EXPECT_EQ(run.machine->read_memory(img.symbol("bss_end"), 4),
              (bytes{board::fill_pattern(img.symbol("bss_end")), board::fill_pattern(img.symbol("bss_end") + 1),
                     board::fill_pattern(img.symbol("bss_end") + 2), board::fill_pattern(img.symbol("bss_end") + 3)}));
}

// The kernel walk covers the line of the region's first byte through the
// line of its last; an end-of-stream marker before the declared size still
// ends in "done!" and the walk over the whole declared region.
TEST(BootRoad, KernelWalkCoversTheDeclaredRegion) {
    struct {
        const char *name;
        uint32_t lines;
    } cases[] = {{"size1", 1}, {"size32", 1}, {"size33", 2}, {"marker-early", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const image img = variant(c.name);
        uint32_t lines = c.lines;
        if (!lines) {  // the declared size: the small kernel and 4096 more
            const uint32_t declared = uint32_t(read_file("build/demo/kernel-small.bin").size()) + 4096;
            lines = (declared + line_size - 1) / line_size;
        }
        auto run = boot(img, board::options());
        ASSERT_EQ(run.result.reason, board::stop_reason::address_reached) << run.result.fault;
        EXPECT_EQ(run.machine->console_text(),
                  banner + wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n"));
        std::vector<uint32_t> kernel_ops;
        bool after_sync = false;
        for (const auto &e : run.machine->platform_events()) {
            if (e.kind == board::platform_event::sync)
                after_sync = true;
            else if (e.kind == board::platform_event::cache && after_sync)
                kernel_ops.push_back(e.address);
        }
        ASSERT_EQ(kernel_ops.size(), 2 * size_t(lines));
        EXPECT_EQ(kernel_ops.front(), kernel_address);
        EXPECT_EQ(kernel_ops.back(), kernel_address + (lines - 1) * line_size);
    }
}

// Bad payloads end in their message and a halt; where nothing was decoded
// the kernel region is as it was loaded.
TEST(BootRoad, BadPayloadsHaltWithTheirMessage) {
    const std::string decoding = wire("Decompressing kernel... ");
    const std::string data_error = decoding + wire("failed, data error!\n") + halted;
    const std::string bad_size = wire("Incorrect kernel image size!\n") + halted;
    struct {
        const char *name;
        std::string console;
        bool decoded;
    } cases[] = {
        {"properties225", wire("Incorrect LZMA stream properties!\n") + halted, false},
        {"truncated", data_error, true},
        {"corrupted", data_error, true},
        {"size0", bad_size, false},
        {"size-over", bad_size, false},
        {"size-ones", bad_size, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const image img = variant(c.name);
        board::machine m(to_halt());
        m.load_raw(load_address, img.raw);
        const bytes as_loaded = m.read_memory(load_address, uint32_t(img.raw.size()));
        auto result = m.run(load_address);
        ASSERT_EQ(result.reason, board::stop_reason::halted) << result.fault;
        EXPECT_EQ(m.console_text(), banner + c.console);
        if (!c.decoded) {
            EXPECT_TRUE(m.read_memory(load_address, uint32_t(img.raw.size())) == as_loaded)
                << "the kernel region was written";
        }
        // No cache walk over the kernel: the only cache operations are the
        // start-up's, all above the link address.
        for (const auto &e : m.platform_events()) {
            if (e.kind == board::platform_event::cache) {
                ASSERT_GE(e.address, link_address);
            }
        }
    }
}

// A transmitter that stays busy for 7 status reads per character loses
// nothing and keeps the order; every store waits before and after.
TEST(BootRoad, BusyTransmitterLosesNothing) {
    const image img = variant("small");
    for (uint32_t busy : {0u, 7u}) {
        SCOPED_TRACE(busy);
        board::options options;
        options.uart_busy_reads = busy;
        auto run = boot(img, options);
        ASSERT_EQ(run.result.reason, board::stop_reason::address_reached) << run.result.fault;
        EXPECT_EQ(run.machine->console_text(),
                  banner + wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n"));
        expect_every_store_waited(*run.machine);
    }
}

// The image file as the boot monitor takes it: its one segment placed at
// 0x80060000 and entered at its entry, through to the kernel's own line;
// once with the demo kernel, once with a stream that ends in an
// end-of-stream marker.
TEST(BootRoad, ImageFilesBootToTheKernel) {
    struct {
        const char *elf, *kernel;
    } cases[] = {
        {"build/loader.elf", "build/demo/kernel.bin"},
        {"build/tests/boot/marker-elf.elf", "build/demo/kernel-small.bin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.elf);
        board::machine m(to_halt(3, 0x87654321, 0x8000FFF0, 0));
        std::string error;
        const uint32_t entry = m.load_elf(read_file(c.elf), &error);
        ASSERT_EQ(entry, load_address) << error;
        auto result = m.run(entry);
        ASSERT_EQ(result.reason, board::stop_reason::halted) << result.fault;
        EXPECT_EQ(m.console_text(),
                  banner + wire("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n") +
                      demo_kernel_line(read_file(c.kernel), 3, 0x87654321, 0x8000FFF0, 0));
    }
}

}  // namespace
