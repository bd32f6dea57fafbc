// The board emulator running small MIPS programs (tests/board/*.S, built
// into BOARD_TEST_DIR as .elf, .bin and .syms).
#include <gtest/gtest.h>
#include <stdio.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "tests/host/symbol_list.hpp"
#include "tests/host/test_files.hpp"

namespace {

using bytes = std::vector<uint8_t>;
// Where the guest images begin, and the entry address the memory and counting tests expect.
constexpr uint32_t load_address = 0x80060000;

using tests::read_file;

// One guest program in three forms: the ELF that is loaded, the flat image to compare memory with,
// and the symbol table that lets tests name addresses instead of writing them as numbers.
struct program {
    bytes elf, raw;
    std::map<std::string, uint32_t> symbols;

    explicit program(const std::string &name) {
        const std::string prefix = std::string(BOARD_TEST_DIR) + "/" + name;
        elf = read_file(prefix + ".elf");
        raw = read_file(prefix + ".bin");
        symbols = tests::read_symbols(prefix + ".syms");
    }
    // An unknown name records a test failure and yields 0, so the caller continues with a wrong
    // address but the test cannot pass. The find, unlike the map's own operator[], adds no entry
    // and works on a const program.
    uint32_t operator[](const std::string &name) const {
        auto it = symbols.find(name);
        EXPECT_NE(it, symbols.end()) << "no symbol " << name;
        return it == symbols.end() ? 0 : it->second;
    }
};

// Keeps the machine alive beside its result, so a test can still read events, console text and
// memory after the run has ended.
struct booted {
    std::unique_ptr<board::machine> machine;
    board::run_result result;
};

// Builds a new machine, loads the ELF and runs it to its stop. The checks are EXPECT because the
// fatal ASSERT forms need a function that returns void; tests therefore check the stop reason
// themselves.
booted boot(const program &p, board::options options) {
    booted b;
    b.machine = std::make_unique<board::machine>(options);
    std::string error;
    const uint32_t entry = b.machine->load_elf(p.elf, &error);
    EXPECT_NE(entry, 0u) << error;
    b.result = b.machine->run(entry);
    return b;
}

// Options with the first two argument registers set. The guest programs use a0 as a selector for
// the case to run.
board::options with_args(uint32_t a0, uint32_t a1 = 0) {
    board::options o;
    o.args[0] = a0;
    o.args[1] = a1;
    return o;
}

// ---- UART ----

TEST(BoardUart, TransmitsAndPollsInOrderWithBusyReads) {
    const program p("uart");
    // The event total grows with the busy count: 9 events for 0, 13 for 1 and 21 for 3. With 1,
    // the first wait gives 2 events, each of the three characters gives a store and 2 reads, and
    // the second and third characters each add one ready read beforehand.
    for (uint32_t busy : {0u, 1u, 3u}) {
        SCOPED_TRACE("busy reads " + std::to_string(busy));
        board::options options;
        options.uart_busy_reads = busy;
        auto b = boot(p, options);
        ASSERT_EQ(b.result.reason, board::stop_reason::halted) << b.result.fault;

        std::vector<board::uart_event> expected;
        // Busy for the first reads of the run and the first reads after each
        // store; so the wait before a later character finds it ready.
        auto wait = [&](uint32_t busy_reads) {
            // The busy answer 0x40 and the ready answer 0x60 differ only in bit 0x20. A wait ends
            // at the first read that has it, so there is exactly one ready read per wait.
            for (uint32_t i = 0; i < busy_reads; i++)
                expected.push_back({board::uart_event::line_status, 0x40, 0x14, 4, false});
            expected.push_back({board::uart_event::line_status, 0x60, 0x14, 4, false});
        };
        // The middle word has its upper bits set to show that the event keeps all 32 bits of the
        // store, while the console text keeps the low byte 0x80.
        for (uint32_t word : {0x41u, 0xFFFFFF80u, 0x7Au}) {
            // Only the first character can meet a busy transmitter here, because the wait after
            // each store has already used up that store's busy reads.
            wait(word == 0x41 ? busy : 0);
            expected.push_back({board::uart_event::transmit, word, 0, 4, true});
            wait(busy);
        }
        const auto &events = b.machine->uart_events();
        // Fatal, since the loop below indexes both vectors by the same i.
        ASSERT_EQ(events.size(), expected.size());
        for (size_t i = 0; i < events.size(); i++) {
            SCOPED_TRACE("event " + std::to_string(i));
            EXPECT_EQ(events[i].kind, expected[i].kind);
            EXPECT_EQ(events[i].value, expected[i].value);
            EXPECT_EQ(events[i].offset, expected[i].offset);
            EXPECT_EQ(events[i].size, expected[i].size);
            EXPECT_EQ(events[i].write, expected[i].write);
        }
        // The hex escape ends at z, which is not a hex digit, so the string holds three bytes.
        EXPECT_EQ(b.machine->console_text(), std::string("A\x80z"));
    }
}

// ---- Faults: bad UART accesses, memory beyond RAM ----

TEST(BoardFaults, StopAtTheFaultingInstruction) {
    const program p("faults");
    // One way to fault. The selector picks the guest's code, and the remaining fields say where
    // the run must stop and what it must report.
    struct fault_case {
        uint32_t selector;
        const char *label;  // the faulting instruction; "" for the jump case
        // For the jump cases the fault is the fetch at the target, so the expected pc is the
        // target itself and no label in the image marks it.
        uint32_t pc_if_no_label;
        const char *message_part;
        bool uart;  // recorded as a UART fault event
        // Read only when uart is true; the other cases leave it empty.
        board::uart_event event;
    };
    // Selectors 0 to 16 also name the guest's labels case0 to case16, from which the instruction
    // count is worked out. The UART cases vary one thing at a time, such as access size, direction
    // or register offset.
    const fault_case cases[] = {
        {0, "fault_0", 0, "1-byte store of 0x00000041 to register offset 0x0", true,
         {board::uart_event::fault, 0x41, 0x00, 1, true}},
        {1, "fault_1", 0, "2-byte store", true, {board::uart_event::fault, 0x41, 0x00, 2, true}},
        {2, "fault_2", 0, "4-byte load from register offset 0x4", true, {board::uart_event::fault, 0, 0x04, 4, false}},
        {3, "fault_3", 0, "4-byte store of 0x00000041 to register offset 0x14", true,
         {board::uart_event::fault, 0x41, 0x14, 4, true}},
        {4, "fault_4", 0, "1-byte load from register offset 0x14", true,
         {board::uart_event::fault, 0, 0x14, 1, false}},
        {5, "fault_5", 0, "unmapped 4-byte load from 0x90000010", false, {}},
        {6, "fault_6", 0, "unmapped 4-byte store of 0x00000041 to 0x8ffffff8", false, {}},
        {7, "", 0x9F000000, "unmapped instruction fetch at 0x9f000000", false, {}},
        {8, "fault_8", 0, "unmapped 4-byte load from 0xb8040000", false, {}},
        {9, "fault_9", 0, "4-byte store of 0x00000042 to register offset 0x8", true,
         {board::uart_event::fault, 0x42, 0x08, 4, true}},
        {10, "fault_10", 0, "processor exception 17 (system call)", false, {}},
        {11, "fault_11", 0, "processor exception 18 (break)", false, {}},
        {12, "fault_12", 0, "processor exception 20 (reserved instruction) at pc", false, {}},
        {13, "fault_13", 0, "processor exception 12 (address error on load or fetch)", false, {}},
        {14, "fault_14", 0, "unmapped 4-byte load from 0xc0000000", false, {}},
        {15, "", 0x80060002, "address error on load or fetch) fetching at 0x80060002", false, {}},
        {16, "fault_16", 0, "processor exception 26 (TLB load or fetch) at pc", false, {}},
    };
    for (const fault_case &c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.selector));
        // A new machine for each case, since a fault ends the run and leaves its events behind.
        auto b = boot(p, with_args(c.selector));
        ASSERT_EQ(b.result.reason, board::stop_reason::fault);
        // An empty label string selects the fixed pc.
        const uint32_t pc = *c.label ? p[c.label] : c.pc_if_no_label;
        EXPECT_EQ(b.result.regs.pc, pc);
        EXPECT_NE(b.result.fault.find(c.message_part), std::string::npos) << b.result.fault;
        // The message must name the same pc as the registers. The jump cases skip this because
        // their message part already holds the fetch address.
        if (*c.label) {
            char at[32];
            snprintf(at, sizeof at, "at pc 0x%08x", pc);
            EXPECT_NE(b.result.fault.find(at), std::string::npos) << b.result.fault;
            // Every instruction from the entry to the faulting one ran, that one did not.
            const uint32_t case_start = p["case" + std::to_string(c.selector)];
            // Nine instructions lead from the entry to the case's first one, and the case is
            // straight-line code of 4-byte instructions. A fault 8 bytes into its case therefore
            // gives 9 + 2 = 11, with the faulting instruction left out.
            EXPECT_EQ(b.result.instructions, 9 + (pc - case_start) / 4);
        } else {
            // Case 7 gives 12 and case 15 gives 13. The jump itself completed, and the fault
            // belongs to the fetch after it.
            EXPECT_EQ(b.result.instructions, 9 + (c.selector == 7 ? 3 : 4u));  // the jump's block ran
        }
        // The fault must be the last event, as the run stops there. Case 9 faults with the value
        // 0x42 itself, so the closing loop looks at the kind as well as the value.
        const auto &events = b.machine->uart_events();
        if (c.uart) {
            ASSERT_FALSE(events.empty());
            const board::uart_event &e = events.back();
            EXPECT_EQ(e.kind, c.event.kind);
            EXPECT_EQ(e.value, c.event.value);
            EXPECT_EQ(e.offset, c.event.offset);
            EXPECT_EQ(e.size, c.event.size);
            EXPECT_EQ(e.write, c.event.write);
        }
        // Nothing after the faulting instruction ran.
        for (const auto &e : events)
            EXPECT_FALSE(e.kind == board::uart_event::transmit && e.value == 0x42);
    }
}

// Case 9 polls the line status and sends one character before its bad store. All three accesses
// must appear in order, and the rejected store must add nothing to the console text.
TEST(BoardFaults, GoodAccessesBeforeAFaultAreRecorded) {
    const program p("faults");
    auto b = boot(p, with_args(9));
    const auto &events = b.machine->uart_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, board::uart_event::line_status);
    EXPECT_EQ(events[1].kind, board::uart_event::transmit);
    EXPECT_EQ(events[1].value, 0x41u);
    EXPECT_EQ(events[2].kind, board::uart_event::fault);
    EXPECT_EQ(b.machine->console_text(), "A");
}

// ---- CP0, caches, barriers ----

struct expected_event {
    board::platform_event::kind_t kind;
    uint32_t pc;
    // Which of these count depends on the kind: cache events use cache_op and address, mtc0 and
    // mfc0 events use the register, select and value. For ehb and sync only the kind and pc are
    // compared, and the rest are filled with 0.
    uint32_t cache_op, address, cp0_reg, cp0_sel, value;
};

// Compares two event lists in order. A length mismatch returns from this helper only; the calling
// test goes on with the failure recorded.
void expect_events(const std::vector<board::platform_event> &events, const std::vector<expected_event> &expected) {
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); i++) {
        // Numbered from 1 so that, in the cp0 program, event n is the one at label w_n for the
        // first 19 events.
        SCOPED_TRACE("event " + std::to_string(i + 1));
        const auto &e = events[i];
        const auto &x = expected[i];
        EXPECT_EQ(e.kind, x.kind);
        EXPECT_EQ(e.pc, x.pc);
        // Fields that do not belong to the kind are left unchecked.
        if (x.kind == board::platform_event::cache) {
            EXPECT_EQ(e.cache_op, x.cache_op);
            EXPECT_EQ(e.address, x.address);
        }
        if (x.kind == board::platform_event::mtc0 || x.kind == board::platform_event::mfc0) {
            EXPECT_EQ(e.cp0_reg, x.cp0_reg);
            EXPECT_EQ(e.cp0_sel, x.cp0_sel);
            EXPECT_EQ(e.value, x.value);
        }
    }
}

TEST(BoardPlatform, RecordsCp0CacheAndBarriersWithExactValues) {
    const program p("cp0");
    using k = board::platform_event;
    // Register values the machine starts with, and those the guest must leave after its read and
    // write back.
    struct start_state {
        uint32_t status, config, status_after, config_after;
    };
    // In status, the low bits 0x07 or 0x13 are cleared and 0x10000000 is set, while the others
    // stay: 0x0040FF07 becomes 0x1040FF00. In config, the low three bits become 3. The last row
    // shows this field is replaced and not merely ORed, as 5 becomes 3 where 5 | 3 would give 7.
    const start_state states[] = {
        {0x0040FF07, 0x80000082, 0x1040FF00, 0x80000083},
        {0x1040FF00, 0x80000083, 0x1040FF00, 0x80000083},  // already set up: unchanged
        {0x0000FF13, 0x80008485, 0x1000FF00, 0x80008483},
    };
    for (const start_state &s : states) {
        SCOPED_TRACE("status " + std::to_string(s.status));
        board::options options;
        options.status = s.status;
        options.config = s.config;
        auto b = boot(p, options);
        ASSERT_EQ(b.result.reason, board::stop_reason::halted) << b.result.fault;
        // The last three events come from code running at this address, so their pcs are given as
        // offsets from it instead of labels.
        const uint32_t link = 0x81800000;
        // Cache events keep the exact address operand: 0x800FFFFC is not rounded down to its line.
        // The value expected from Count follows from the distance between labels, so it adapts
        // when instructions are added between them; 40 bytes apart would mean 10 instructions and
        // a count of 5.
        expect_events(b.machine->platform_events(),
                      {
                          {k::mtc0, p["w_1"], 0, 0, 18, 0, 0},
                          {k::mtc0, p["w_2"], 0, 0, 19, 0, 0},
                          {k::mtc0, p["w_3"], 0, 0, 13, 0, 0},
                          {k::mfc0, p["w_4"], 0, 0, 12, 0, s.status},
                          {k::mtc0, p["w_5"], 0, 0, 12, 0, s.status_after},
                          {k::ehb, p["w_6"], 0, 0, 0, 0, 0},
                          {k::mfc0, p["w_7"], 0, 0, 16, 0, s.config},
                          {k::mtc0, p["w_8"], 0, 0, 16, 0, s.config_after},
                          {k::mtc0, p["w_9"], 0, 0, 9, 0, 0},
                          {k::mtc0, p["w_10"], 0, 0, 11, 0, 0},
                          {k::ehb, p["w_11"], 0, 0, 0, 0, 0},
                          {k::mfc0, p["w_12"], 0, 0, 16, 0, s.config_after},
                          {k::mfc0, p["w_13"], 0, 0, 12, 0, s.status_after},
                          {k::cache, p["w_14"], 0x15, 0x80100000, 0, 0, 0},
                          {k::cache, p["w_15"], 0x10, 0x80100020, 0, 0, 0},
                          {k::cache, p["w_16"], 0x15, 0x800FFFFC, 0, 0, 0},
                          {k::sync, p["w_17"], 0, 0, 0, 0, 0},
                          // Count advances one every two instructions (straight-line code from w_9).
                          {k::mfc0, p["w_18"], 0, 0, 9, 0, (p["w_18"] - p["w_9"]) / 4 / 2},
                          {k::mfc0, p["w_19"], 0, 0, 11, 0, 0},
                          {k::cache, link, 0x15, link, 0, 0, 0},
                          {k::mfc0, link + 4, 0, 0, 16, 0, s.config_after},
                          {k::sync, link + 12, 0, 0, 0, 0, 0},
                      });
        // The final registers must agree with the last values the events showed.
        EXPECT_EQ(b.result.regs.status, s.status_after);
        EXPECT_EQ(b.result.regs.config, s.config_after);
    }
}

// The same routine runs before and after its code is rewritten. The event at routine + 4 comes
// only after the second ehb, so an emulator that kept watching the old instructions would miss it.
TEST(BoardPlatform, WatchesCodeRewrittenAfterItRan) {
    const program p("smc");
    auto b = boot(p, board::options{});
    ASSERT_EQ(b.result.reason, board::stop_reason::halted) << b.result.fault;
    using k = board::platform_event;
    expect_events(b.machine->platform_events(), {
                                                     {k::ehb, p["routine"], 0, 0, 0, 0, 0},
                                                     {k::ehb, p["routine"], 0, 0, 0, 0, 0},
                                                     {k::mtc0, p["routine"] + 4, 0, 0, 11, 0, 0},
                                                 });
    // The total also shows that watching the rewritten code neither repeats nor drops an
    // instruction.
    EXPECT_EQ(b.result.instructions, 20u);
}

// The branch ends one page and its delay slot starts the next, so the two lie in different pages
// although they execute as a pair. The slot's ehb must be recorded once, and before the event at
// the target.
TEST(BoardPlatform, WatchesADelaySlotThatBeginsAPage) {
    const program p("page");
    auto b = boot(p, board::options{});
    ASSERT_EQ(b.result.reason, board::stop_reason::halted) << b.result.fault;
    using k = board::platform_event;
    // No mtc0 is recorded, so the status read at the target is still the machine's starting value.
    expect_events(b.machine->platform_events(), {
                                                     {k::ehb, p["delay_slot"], 0, 0, 0, 0, 0},
                                                     {k::mfc0, p["target"], 0, 0, 12, 0, 0x0040FF07},
                                                 });
    EXPECT_EQ(b.result.instructions, 7u);
    // A linking jump returns past its delay slot, hence the slot's address plus 4.
    EXPECT_EQ(b.result.regs.ra, p["delay_slot"] + 4);
}

// ---- Counting, halts, limits, the watched address ----

TEST(BoardCounting, HaltLoopEndsTheRunAfterItsFirstPass) {
    // Selector 0 takes the straight path: 2 instructions at the entry, 20 in line, then the halt
    // branch with its delay slot, 24 in all.
    const program p("counting");
    auto b = boot(p, with_args(0));
    ASSERT_EQ(b.result.reason, board::stop_reason::halted) << b.result.fault;
    // The pc reported is the halt branch, not its delay slot.
    EXPECT_EQ(b.result.regs.pc, p["halt"]);
    EXPECT_EQ(b.result.instructions, 2 + 20 + 2u);
    EXPECT_EQ(b.result.regs.a1, 1u);  // the delay slot ran once
}

TEST(BoardCounting, CountsLoopsAndABranchToItselfThatEnds) {
    // Selector 1 takes the path with loops, one of them a branch to itself that does end. This
    // must not be mistaken for a halt, so the run has to reach halt2.
    const program p("counting");
    auto b = boot(p, with_args(1));
    ASSERT_EQ(b.result.reason, board::stop_reason::halted) << b.result.fault;
    EXPECT_EQ(b.result.regs.pc, p["halt2"]);
    // entry branch 2, li 1, 5 passes of 3, li 1, 5 passes of 2, li 1,
    // 3 passes of 3 less the annulled delay slot, halt 2
    EXPECT_EQ(b.result.instructions, 2 + 1 + 15 + 1 + 10 + 1 + 8 + 2u);
    // Two of the three passes of that loop run the delay slot.
    EXPECT_EQ(b.result.regs.a2, 2u);
}

TEST(BoardCounting, InstructionLimitStopsExactly) {
    const program p("counting");
    // A limit and the exact place where the run must stop under it.
    struct limit_case {
        uint32_t selector;
        uint64_t limit;
        // Differs from limit when stopping there would part a branch from its delay slot. The pair
        // is never split, so the run stops one instruction early.
        uint64_t executed;
        uint32_t pc_offset;  // from start, or from mark for the loop
        const char *from;
    };
    // On the loop path, 3 instructions come before mark and each pass takes 3. The third pass
    // starts after 3 + 6 = 9, so limit 10 stops one instruction in, at mark + 4, and limit 6 stops
    // exactly at the second pass's start. On the straight path, the halt branch comes after 2 + 20
    // = 22, so limit 23 would fall in its delay slot and the run stops at 22.
    const limit_case cases[] = {
        {0, 2, 2, 8, "start"},
        {0, 7, 7, 28, "start"},
        {0, 1, 0, 0, "start"},      // the limit falls in a delay slot: stop before its branch
        {0, 23, 22, 0, "halt"},     // likewise at the halt loop
        {1, 10, 10, 4, "mark"},     // inside a loop's third pass
        {1, 6, 6, 0, "mark"},       // at a block's start
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        board::options options = with_args(c.selector);
        options.instruction_limit = c.limit;
        auto b = boot(p, options);
        ASSERT_EQ(b.result.reason, board::stop_reason::instruction_limit) << b.result.fault;
        EXPECT_EQ(b.result.instructions, c.executed);
        EXPECT_EQ(b.result.regs.pc, p[c.from] + c.pc_offset);
    }
}

TEST(BoardCounting, StopsAtTheWatchedAddressOnItsNthHit) {
    const program p("counting");
    // The loop at mark makes five passes, so hits 1, 3 and 5 cover its first, middle and last
    // arrival.
    for (uint32_t hit : {1u, 3u, 5u}) {
        SCOPED_TRACE("hit " + std::to_string(hit));
        board::options options = with_args(1);
        options.stop_address = p["mark"];
        options.stop_hit = hit;
        auto b = boot(p, options);
        ASSERT_EQ(b.result.reason, board::stop_reason::address_reached) << b.result.fault;
        EXPECT_EQ(b.result.address_hits, hit);
        EXPECT_EQ(b.result.regs.pc, p["mark"]);
        // The stop comes before the instruction at mark executes. Hit 1 follows the 3 instructions
        // before the loop, hit 3 comes after 3 + 6 = 9 and hit 5 after 3 + 12 = 15.
        EXPECT_EQ(b.result.instructions, 3 + 3 * (hit - 1));
    }
    // Hit 0 only counts; a hit that never comes lets the run go on.
    for (uint32_t hit : {0u, 6u}) {
        // Both values let the program run to its halt, with the same five arrivals counted.
        board::options options = with_args(1);
        options.stop_address = p["mark"];
        options.stop_hit = hit;
        auto b = boot(p, options);
        EXPECT_EQ(b.result.reason, board::stop_reason::halted);
        EXPECT_EQ(b.result.address_hits, 5u);
    }
    // A delay slot cannot be stopped at: it runs, and the stop is at its
    // branch's target.
    {
        board::options options = with_args(0);
        // The address is the delay slot of the halt branch. That branch targets itself, so the
        // stop is reported at halt after the slot has run, with all 24 instructions counted.
        options.stop_address = p["halt"] + 4;
        auto b = boot(p, options);
        ASSERT_EQ(b.result.reason, board::stop_reason::address_reached) << b.result.fault;
        EXPECT_EQ(b.result.regs.pc, p["halt"]);
        EXPECT_EQ(b.result.instructions, 24u);
        EXPECT_EQ(b.result.regs.a1, 1u);
    }
    // The entry itself counts when it is the watched address.
    board::options options = with_args(1);
    options.stop_address = load_address;
    // Asks for a second arrival that never comes, so the run ends by halting and the count shows
    // the entry's single hit.
    options.stop_hit = 2;
    auto b = boot(p, options);
    EXPECT_EQ(b.result.reason, board::stop_reason::halted);
    EXPECT_EQ(b.result.address_hits, 1u);
}

// The four args must arrive in a0 to a3. The guest changes only a1 on this path, where all ones
// plus 1 wraps to 0; the values in a2 and a3 and the two CP0 registers must come through
// untouched.
TEST(BoardCounting, RegistersAtTheStop) {
    const program p("counting");
    board::options options;
    options.args[0] = 0;
    options.args[1] = 0xFFFFFFFF;
    options.args[2] = 0x80001000;
    options.args[3] = 0x12345678;
    auto b = boot(p, options);
    ASSERT_EQ(b.result.reason, board::stop_reason::halted);
    EXPECT_EQ(b.result.regs.a0, 0u);
    EXPECT_EQ(b.result.regs.a1, 0u);  // all ones + 1 pass of the delay slot
    EXPECT_EQ(b.result.regs.a2, 0x80001000u);
    EXPECT_EQ(b.result.regs.a3, 0x12345678u);
    EXPECT_EQ(b.result.regs.status, options.status);
    EXPECT_EQ(b.result.regs.config, options.config);
}

// ---- Memory: the fill pattern, loading, changes ----

TEST(BoardMemory, RamHoldsTheFillPatternBeforeLoading) {
    board::options options;
    // One megabyte keeps the check of every byte short.
    options.ram_size = 1 << 20;
    board::machine m(options);
    const bytes all = m.read_memory(0x80000000, options.ram_size);
    // Counts each byte value over the first 4096 bytes, to show that the pattern varies.
    int distinct[256] = {};
    for (uint32_t i = 0; i < all.size(); i++) {
        ASSERT_EQ(all[i], board::fill_pattern(0x80000000 + i)) << "byte " << i;
        // With no zero in the pattern, memory that a program or the loader cleared can be told
        // from memory nobody wrote.
        ASSERT_NE(all[i], 0) << "byte " << i;
        if (i < 4096)
            distinct[all[i]]++;
    }
    int values = 0;
    for (int n : distinct)
        values += n > 0;
    // Zero is excluded, so at most 255 values are possible.
    EXPECT_GT(values, 200);
    // kseg1 sees the same RAM.
    EXPECT_EQ(m.read_word(0xA0000100), m.read_word(0x80000100));
    // The read starts inside RAM and ends 2 bytes beyond it, and it must be refused as a whole.
    EXPECT_THROW(m.read_memory(0x80000000 + options.ram_size - 2, 4), std::out_of_range);
}

// Changes are measured from the start of the run, not from the ELF load, and come back as ranges
// in address order. The end of a range is one past its last changed byte.
TEST(BoardMemory, ChangedSinceLoadListsWhatTheRunWrote) {
    const program p("memory");
    board::machine m(board::options{});
    std::string error;
    const uint32_t entry = m.load_elf(p.elf, &error);
    ASSERT_EQ(entry, load_address) << error;
    // Host writes before the run join the baseline, so the list is still empty afterwards.
    m.write_memory(0x80200000, "ab", 2);  // before the run: part of what was loaded
    EXPECT_TRUE(m.changed_since_load().empty());
    auto result = m.run(entry);
    ASSERT_EQ(result.reason, board::stop_reason::halted) << result.fault;
    // Host writes after the run are listed like the guest's own.
    m.write_memory(0x80300000, "\0", 1);  // after the run: a change
    const auto ranges = m.changed_since_load();
    // The single byte at 0x80100011 forms its own range because the bytes between it and the first
    // range are unchanged.
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].start, 0x80100000u);
    EXPECT_EQ(ranges[0].end, 0x80100008u);
    EXPECT_EQ(ranges[1].start, 0x80100011u);
    EXPECT_EQ(ranges[1].end, 0x80100012u);
    EXPECT_EQ(ranges[2].start, 0x80300000u);
    EXPECT_EQ(ranges[2].end, 0x80300001u);
}

// Loads by ELF and compares with the flat image, so each byte must be at the address the link gave
// it, and the entry must be the start symbol.
TEST(BoardMemory, LoadsAnElfAtItsAddresses) {
    const program p("cp0");
    board::machine m(board::options{});
    std::string error;
    EXPECT_EQ(m.load_elf(p.elf, &error), p["start"]) << error;
    EXPECT_EQ(m.read_memory(load_address, uint32_t(p.raw.size())), p.raw);
    // The byte after the image keeps the pattern.
    const uint32_t after = load_address + uint32_t(p.raw.size());
    EXPECT_EQ(m.read_memory(after, 1)[0], board::fill_pattern(after));
}

// A one-segment ELF file: 8 file bytes at 0x80100000 in a 16-byte segment.
bytes small_elf() {
    // The ELF header takes 52 bytes, the one program header 32 and the data 8, for 92 in all.
    // Fields not set below stay 0.
    bytes f(52 + 32 + 8, 0);
    // Fields are stored high byte first, as the data encoding in f[5] declares.
    auto put16 = [&](size_t at, uint32_t v) { f[at] = uint8_t(v >> 8); f[at + 1] = uint8_t(v); };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    // The magic number, then 32-bit class, big-endian data and ELF version 1.
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 2, f[6] = 1;
    put16(16, 2);          // executable
    put16(18, 8);          // MIPS
    put32(20, 1);
    // The refusal test overwrites this field at offset 24, and the segment address at offset 60,
    // to make bad files.
    put32(24, 0x80100000);  // entry
    put32(28, 52);          // program headers
    put16(40, 52);
    put16(42, 32);
    put16(44, 1);
    put32(52, 1);           // PT_LOAD
    // The data follows both headers: 52 + 32 = 84.
    put32(56, 84);          // offset
    put32(60, 0x80100000);  // vaddr
    put32(64, 0x00100000);  // paddr
    put32(68, 8);           // filesz
    // Twice the file size, so the loader has 8 bytes to clear.
    put32(72, 16);          // memsz
    put32(76, 7);
    // The data bytes are 0xA0 to 0xA7, none of them zero, so they stand out from the cleared part.
    for (int i = 0; i < 8; i++)
        f[84 + i] = uint8_t(0xA0 + i);
    return f;
}

TEST(BoardMemory, ZeroFillsASegmentBeyondItsFileBytes) {
    board::machine m(board::options{});
    std::string error;
    ASSERT_EQ(m.load_elf(small_elf(), &error), 0x80100000u) << error;
    // Reads 17 bytes: 8 from the file, 8 cleared, and one past the segment that must still hold
    // the pattern. Clearing too little or too much would both show.
    EXPECT_EQ(m.read_memory(0x80100000, 17),
              (bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0, 0, 0, 0, 0, 0, 0, 0,
                     board::fill_pattern(0x80100010)}));
}

TEST(BoardMemory, RefusesAnElfWhoseSegmentOrEntryLiesOutsideRam) {
    // One field of the small ELF to overwrite, and the words the error must contain.
    struct bad {
        size_t at;
        uint32_t value;
        const char *message;
    };
    // The first segment would cover 0x83FFFFF8 up to 0x84000008. Its 8 file bytes end at
    // 0x84000000, so the range to check comes from the memory size and not the file size.
    const bad cases[] = {
        {60, 0x83FFFFF8, "outside RAM"},   // segment runs past the end of RAM
        {60, 0x00100000, "outside RAM"},   // not a kseg0 address
        {24, 0x00000000, "entry point"},
    };
    for (const bad &c : cases) {
        bytes f = small_elf();
        // Writes the value high byte first: 0x83FFFFF8 becomes 83 FF FF F8.
        for (int i = 0; i < 4; i++)
            f[c.at + i] = uint8_t(c.value >> (24 - 8 * i));
        board::machine m(board::options{});
        std::string error;
        // An entry of 0 is how load_elf reports failure, with the reason in error.
        EXPECT_EQ(m.load_elf(f, &error), 0u);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refused load leaves RAM as it was. In the entry case the segment itself is valid, so
        // the entry must be checked before any byte is copied.
        EXPECT_EQ(m.read_memory(0x80100000, 1)[0], board::fill_pattern(0x80100000));
    }
}

}  // namespace
