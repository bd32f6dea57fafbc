// The board emulator on Unicorn 2.
//
// Execution is counted and watched from a block hook, which Unicorn calls
// before each translated block runs: it adds the previous block's length to
// the instruction count (less a delay slot that a branch-likely annulled),
// notices a branch-to-self loop, enforces the
// instruction limit, and decodes each newly translated block once for the
// watched instructions (CACHE, SYNC, EHB, MTC0, MFC0). Only those addresses,
// the watched address and the instruction where a limit falls get a code
// hook; a block that needs a new one is stopped before it runs, its
// translation dropped and the run restarted at it, so the hook is in place
// when it first executes. Everything else runs without per-instruction
// callbacks.
//
// Unicorn keeps the program counter exact only at hooked instructions: in a
// memory fault or a UART callback it still holds the start of the block. The
// faulting instruction is found by decoding the block's loads and stores
// with the registers as they are at the access (Unicorn has written them
// back by then); the instruction count at the fault follows from its offset.
// For a processor exception Unicorn keeps no program counter at all (but
// after a SYSCALL): the instruction is found by its kind, or as the last of
// its block where the translator ends the block at it.
//
// Unicorn exposes CP0 Status but not Config, and reads Count and Compare as
// 0: those three are kept here, returned by MFC0 (its destination register
// is overwritten once the instruction has run) and set by MTC0.
#include "board/board.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "board/elf.hpp"
#include "board/mips.hpp"

// Unicorn 2.0.1 keeps no dirty-memory bitmap, so every guest store to RAM
// takes QEMU's slow "not dirty" path, which checks the page for translated
// code. That check first builds and then frees a page_collection, a tree of
// page locks, with several allocations each time: more than half the cost
// of a store, and stores are much of a decoder's work. The locks only
// matter to multi-threaded translation, which Unicorn does not do, and for
// MIPS the invalidation itself never looks at the collection (only targets
// that restart a modified instruction do). Unicorn calls these two
// functions through its symbol table, so these definitions take their place
// and the check costs a page lookup. Translated code is still invalidated
// when it is overwritten.
extern "C" {
struct page_collection;
static char page_collection_placeholder;
page_collection *page_collection_lock_mips(void *, uint64_t, uint64_t) {
    return reinterpret_cast<page_collection *>(&page_collection_placeholder);
}
void page_collection_unlock_mips(page_collection *) {}
}

namespace board {

namespace {
uint8_t mix(uint32_t x) {
    x *= 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return uint8_t(x >> 24);
}
// The pattern is a hash of the low 16 address bits mixed with one of the
// high 16, so filling RAM is a table walk per 64 KiB.
constexpr uint8_t instead_of_zero = 0xA5;  // never 0, so a cleared byte always shows
uint8_t high_part(uint32_t address) { return mix((address >> 16) | 0x10000); }
}  // namespace

uint8_t fill_pattern(uint32_t address) {
    const uint8_t b = mix(address & 0xFFFF) ^ high_part(address);
    return b ? b : instead_of_zero;
}

const char *to_string(stop_reason reason) {
    switch (reason) {
    case stop_reason::address_reached: return "address reached";
    case stop_reason::halted: return "halted";
    case stop_reason::fault: return "fault";
    case stop_reason::instruction_limit: return "instruction limit";
    }
    return "?";
}

namespace {

constexpr uint32_t uart_window = 0x1000;
constexpr uint32_t line_status_ready = 0x60;  // transmitter empty and holding register empty
// Busy: only bit 0x20 clears, so a wait on any other bit shows as a store
// made while busy.
constexpr uint32_t line_status_busy = 0x40;
constexpr uint32_t config_writable = 0x7;     // K0
constexpr uint32_t cp0_count = 9, cp0_compare = 11, cp0_config = 16;
// Unicorn's run-until address; no instruction lies at an odd address.
constexpr uint64_t never_reached = 1;

// Flags of an address with a code hook.
constexpr uint8_t hook_stop_address = 1;
constexpr uint8_t hook_watched = 2;
constexpr uint8_t hook_after_mfc0 = 4;  // the instruction after an MFC0: its result is read there
constexpr uint8_t hook_limit = 8;

// Exception numbers as Unicorn reports them (QEMU's list).
constexpr uint32_t exception_address_load = 12, exception_address_store = 13, exception_system_call = 17,
                   exception_break = 18, exception_coprocessor_unusable = 19, exception_reserved_instruction = 20,
                   exception_overflow = 21, exception_trap = 22, exception_tlb_load = 26, exception_tlb_store = 27;

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

const char *exception_name(uint32_t number) {
    // Unicorn reports the processor's exception numbers as QEMU lists them.
    static const char *const names[] = {
        "reset", "soft reset", "debug single step", "debug interrupt", "debug data break load",
        "debug data break store", "NMI", "machine check", "interrupt", "debug watch",
        "debug instruction break", "instruction watch", "address error on load or fetch",
        "address error on store", "TLB refill on fetch", "instruction bus error", "breakpoint",
        "system call", "break", "coprocessor unusable", "reserved instruction", "integer overflow",
        "trap", "floating point", "data watch", "TLB load (lazy)", "TLB load or fetch", "TLB store",
        "data bus error", "thread", "MDMX", "coprocessor 2", "cache error"};
    return number < sizeof names / sizeof names[0] ? names[number] : "exception";
}

}  // namespace

// All of the machine's state; machine::impl is this under its private name.
struct board_state {
    options opts;
    uc_engine *uc = nullptr;
    uint8_t *ram = nullptr;
    uint8_t *snapshot = nullptr;  // RAM as run() found it

    std::vector<uart_event> uart;
    std::vector<platform_event> platform;
    uint32_t busy_left = 0;
    // CP0 registers Unicorn does not model (it reads Count and Compare as 0
    // and has no Config to set): Count advances by one every two
    // instructions from the value last written.
    uint32_t config = 0, compare = 0, count_written = 0;
    uint64_t count_written_at = 0;

    // Counting: instructions of the blocks before the current one, and the
    // current block (its start and its length once it was let run).
    uint64_t executed = 0;
    uint32_t block_start = 0;
    uint32_t block_words = 0;
    uint32_t previous_end = 0;  // one past the last instruction of the block that ran last
    uint32_t limit_pc = 1;      // in the current block: where the instruction limit falls

    // Decoding: one bit per RAM word, set at a block's first instruction
    // once that block was decoded; cleared when Unicorn translates it anew.
    std::vector<uint64_t> decoded;
    // Same index: the block ends with a branch-likely and its delay slot,
    // which the branch annuls when not taken.
    std::vector<uint64_t> ends_likely;
    bool previous_ends_likely = false;
    std::unordered_map<uint32_t, uint8_t> code_hooks;  // address -> flags
    std::vector<uint32_t> hooks_to_add;

    // An MFC0 that has been let run and whose result is still to be read.
    bool mfc0_pending = false;
    size_t mfc0_event = 0;
    uint32_t mfc0_target = 0;
    uint64_t mfc0_at = 0;

    bool restarting = false;
    uint32_t restart_pc = 0, restart_size = 0;

    bool stopped = false;
    bool stop_in_delay_slot = false;
    run_result result{};

    explicit board_state(const options &o);
    ~board_state();
    board_state(const board_state &) = delete;
    board_state &operator=(const board_state &) = delete;

    uint8_t *host(uint32_t address, uint32_t size) const;
    bool ram_word(uint32_t address, uint32_t *word) const;
    uint32_t reg(int number) const;

    void stop(stop_reason reason, uint32_t pc, uint64_t count, const std::string &fault = "");
    bool need_hook(uint32_t address, uint8_t flags);
    void restart_at(uint32_t address, uint32_t size);
    uint64_t count_at(uint32_t pc) const;
    uint32_t find_access(uint32_t address, uint32_t size, bool write, bool *found) const;
    void resolve_mfc0();
    bool read_kept(uint32_t number, uint32_t select, uint64_t at, uint32_t *value) const;
    void write_kept(uint32_t number, uint32_t select, uint32_t value, uint64_t at);
    void record_watched(uint32_t address, uint32_t word);

    void on_block(uint32_t address, uint32_t size);
    void on_code(uint32_t address);
    uint64_t on_uart_read(uint32_t offset, unsigned size);
    void on_uart_write(uint32_t offset, unsigned size, uint64_t value);
    void uart_fault(uint32_t offset, unsigned size, bool write, uint32_t value);
    void on_invalid(uc_mem_type type, uint64_t address, int size, int64_t value);
    void on_exception(uint32_t number);
    uint32_t find_exception_source(uint32_t number, bool *found) const;

    run_result run(uint32_t entry);
};

namespace {
// RAM-sized buffers in huge pages where the system allows: a machine fills
// all of its RAM, and small pages make that mostly page faults.
uint8_t *allocate_ram(uint32_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<uint8_t *>(p);
}
void release_ram(uint8_t *p, uint32_t size) {
    if (p)
        munmap(p, size);
}
}  // namespace

// Unicorn's callbacks.
namespace {

void block_callback(uc_engine *, uint64_t address, uint32_t size, void *data) {
    static_cast<board_state *>(data)->on_block(uint32_t(address), size);
}
void code_callback(uc_engine *, uint64_t address, uint32_t, void *data) {
    static_cast<board_state *>(data)->on_code(uint32_t(address));
}
uint64_t uart_read_callback(uc_engine *, uint64_t offset, unsigned size, void *data) {
    return static_cast<board_state *>(data)->on_uart_read(uint32_t(offset), size);
}
void uart_write_callback(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *data) {
    static_cast<board_state *>(data)->on_uart_write(uint32_t(offset), size, value);
}
bool invalid_callback(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t value, void *data) {
    static_cast<board_state *>(data)->on_invalid(type, address, size, value);
    return false;
}
void exception_callback(uc_engine *, uint32_t number, void *data) {
    static_cast<board_state *>(data)->on_exception(number);
}
void translated_callback(uc_engine *, uc_tb *block, uc_tb *, void *data);

}  // namespace

board_state::board_state(const options &o) : opts(o) {
    if (opts.ram_size == 0 || opts.ram_size % 4096 || opts.ram_size > 0x18000000)
        throw std::invalid_argument("board: RAM size " + hex(opts.ram_size) +
                                    " must be a non-zero multiple of 4 KiB, at most 384 MiB (below the SoC registers)");
    ram = allocate_ram(opts.ram_size);
    static const std::vector<uint8_t> low = [] {
        std::vector<uint8_t> t(0x10000);
        for (uint32_t i = 0; i < t.size(); i++)
            t[i] = mix(i);
        return t;
    }();
    // Eight bytes at a time: x = low ^ high, then each zero byte of x
    // (found exactly: no carry crosses bytes) becomes instead_of_zero.
    constexpr uint64_t ones = 0x0101010101010101ull, low7 = 0x7F7F7F7F7F7F7F7Full;
    for (uint32_t chunk = 0; chunk < opts.ram_size; chunk += 0x10000) {
        const uint64_t high = high_part(ram_base + chunk) * ones;
        const uint32_t n = std::min<uint32_t>(0x10000, opts.ram_size - chunk);
        for (uint32_t i = 0; i < n; i += 8) {
            uint64_t x;
            memcpy(&x, &low[i], 8);
            x ^= high;
            const uint64_t zero_bytes = ~(((x & low7) + low7) | x | low7);
            x |= (zero_bytes >> 7) * instead_of_zero;
            memcpy(ram + chunk + i, &x, 8);
        }
    }
    decoded.assign(opts.ram_size / 4 / 64 + 1, 0);
    ends_likely.assign(decoded.size(), 0);

    uc_err err = uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc);
    if (err != UC_ERR_OK) {
        release_ram(ram, opts.ram_size);
        throw std::runtime_error(std::string("board: cannot start Unicorn: ") + uc_strerror(err));
    }
    // A MIPS32r2 core like the SoC's 74Kc; the model must be chosen first.
    if ((err = uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_74KF)) != UC_ERR_OK ||
        (err = uc_mem_map_ptr(uc, ram_base, opts.ram_size, UC_PROT_ALL, ram)) != UC_ERR_OK ||
        (err = uc_mmio_map(uc, uart_base, uart_window, uart_read_callback, this, uart_write_callback, this)) !=
            UC_ERR_OK) {
        uc_close(uc);
        release_ram(ram, opts.ram_size);
        throw std::runtime_error(std::string("board: cannot set up the board: ") + uc_strerror(err));
    }
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(block_callback), this, 1, 0);
    uc_hook_add(uc, &hook, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void *>(translated_callback), this, 1, 0);
    uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(invalid_callback), this, 1, 0);
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(exception_callback), this, 1, 0);
    if (opts.stop_address)
        need_hook(opts.stop_address, hook_stop_address);
}

board_state::~board_state() {
    uc_close(uc);
    release_ram(ram, opts.ram_size);
    release_ram(snapshot, opts.ram_size);
}

namespace {
void translated_callback(uc_engine *, uc_tb *block, uc_tb *, void *data) {
    // A block translated anew (its code may have changed): decode it again.
    auto *m = static_cast<board_state *>(data);
    const uint32_t at = mips::physical(uint32_t(block->pc));
    if (at < m->opts.ram_size)
        m->decoded[at / 4 / 64] &= ~(uint64_t(1) << (at / 4 % 64));
}
}  // namespace

uint8_t *board_state::host(uint32_t address, uint32_t size) const {
    if (address < 0x80000000 || address >= 0xC0000000)
        throw std::out_of_range("board: " + hex(address) + " is not a kseg0 or kseg1 address");
    const uint32_t at = mips::physical(address);
    if (uint64_t(at) + size > opts.ram_size)
        throw std::out_of_range("board: " + hex(address) + " + " + std::to_string(size) + " bytes is outside RAM");
    return ram + at;
}

bool board_state::ram_word(uint32_t address, uint32_t *word) const {
    const uint32_t at = mips::physical(address);
    if (address % 4 || uint64_t(at) + 4 > opts.ram_size)
        return false;
    const uint8_t *p = ram + at;
    *word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return true;
}

uint32_t board_state::reg(int number) const {
    uint32_t value = 0;
    uc_reg_read(uc, UC_MIPS_REG_0 + number, &value);
    return value;
}

void board_state::stop(stop_reason reason, uint32_t pc, uint64_t count, const std::string &fault) {
    stopped = true;
    result.reason = reason;
    result.regs.pc = pc;
    result.instructions = count;
    result.fault = fault;
    uc_emu_stop(uc);
}

// Asks for a code hook at address with these flags; true when Unicorn needs
// a new hook there (the run must restart for it to take effect).
bool board_state::need_hook(uint32_t address, uint8_t flags) {
    auto [it, added] = code_hooks.try_emplace(address, 0);
    it->second |= flags;
    if (added)
        hooks_to_add.push_back(address);
    return added;
}

void board_state::restart_at(uint32_t address, uint32_t size) {
    restarting = true;
    restart_pc = address;
    restart_size = size;
    uc_emu_stop(uc);
}

uint64_t board_state::count_at(uint32_t pc) const {
    if (pc >= block_start && pc - block_start < block_words * 4)
        return executed + (pc - block_start) / 4;
    return executed + block_words;
}

// The load or store of the current block that made this access, judged by
// the registers at the access; the block's start when none matches.
uint32_t board_state::find_access(uint32_t address, uint32_t size, bool write, bool *found) const {
    for (uint32_t i = 0; i < block_words; i++) {
        const uint32_t pc = block_start + 4 * i;
        uint32_t word;
        if (!ram_word(pc, &word))
            break;
        const mips::memory_access access = mips::access_of(word);
        if (!access.size || access.write != write)
            continue;
        const uint32_t effective = reg(int(mips::rs(word))) + uint32_t(mips::immediate(word));
        const uint32_t op = mips::opcode(word);
        const bool partial = op == 0x22 || op == 0x26 || op == 0x2A || op == 0x2E;  // LWL, LWR, SWL, SWR
        const bool match = partial ? (mips::physical(effective) & ~3u) == (mips::physical(address) & ~3u)
                                   : mips::physical(effective) == mips::physical(address) && access.size == size;
        if (match) {
            *found = true;
            return pc;
        }
    }
    *found = false;
    return block_start;
}

// The CP0 registers the board keeps itself, as the instruction numbered at
// (counted from the entry) sees them; false for the emulator's own.
bool board_state::read_kept(uint32_t number, uint32_t select, uint64_t at, uint32_t *value) const {
    if (select != 0)
        return false;
    switch (number) {
    case cp0_count:
        *value = count_written + uint32_t((at - count_written_at) / 2);
        return true;
    case cp0_compare:
        *value = compare;
        return true;
    case cp0_config:
        *value = config;
        return true;
    default:
        return false;
    }
}

void board_state::write_kept(uint32_t number, uint32_t select, uint32_t value, uint64_t at) {
    if (select != 0)
        return;
    if (number == cp0_count) {
        count_written = value;
        count_written_at = at;
    } else if (number == cp0_compare) {
        compare = value;
    } else if (number == cp0_config) {
        config = (config & ~config_writable) | (value & config_writable);
    }
}

void board_state::resolve_mfc0() {
    if (!mfc0_pending)
        return;
    mfc0_pending = false;
    platform_event &e = platform[mfc0_event];
    if (read_kept(e.cp0_reg, e.cp0_sel, mfc0_at, &e.value)) {
        if (mfc0_target)
            uc_reg_write(uc, UC_MIPS_REG_0 + int(mfc0_target), &e.value);
    } else if (mfc0_target) {
        e.value = reg(int(mfc0_target));
    } else if (e.cp0_reg == 12 && e.cp0_sel == 0) {
        uc_reg_read(uc, UC_MIPS_REG_CP0_STATUS, &e.value);
    }
}

void board_state::record_watched(uint32_t address, uint32_t word) {
    platform_event e{};
    e.pc = address;
    switch (mips::watched_kind(word)) {
    case mips::watched::none:
        return;  // the code there has changed since it was decoded
    case mips::watched::cache:
        e.kind = platform_event::cache;
        e.cache_op = mips::cache_op(word);
        e.address = reg(int(mips::rs(word))) + uint32_t(mips::immediate(word));
        break;
    case mips::watched::sync:
        e.kind = platform_event::sync;
        break;
    case mips::watched::ehb:
        e.kind = platform_event::ehb;
        break;
    case mips::watched::mtc0:
        e.kind = platform_event::mtc0;
        e.cp0_reg = mips::rd(word);
        e.cp0_sel = mips::cp0_sel(word);
        e.value = reg(int(mips::rt(word)));
        write_kept(e.cp0_reg, e.cp0_sel, e.value, count_at(address));
        break;
    case mips::watched::mfc0:
        e.kind = platform_event::mfc0;
        e.cp0_reg = mips::rd(word);
        e.cp0_sel = mips::cp0_sel(word);
        mfc0_pending = true;
        mfc0_event = platform.size();
        mfc0_target = mips::rt(word);
        mfc0_at = count_at(address);
        break;
    }
    platform.push_back(e);
}

void board_state::on_block(uint32_t address, uint32_t size) {
    resolve_mfc0();
    if (stopped || restarting)
        return;
    executed += block_words;  // the block before ran to its end
    // ... but for the delay slot of a branch-likely that fell through.
    if (previous_ends_likely && address == previous_end)
        executed--;
    previous_ends_likely = false;
    block_words = 0;
    block_start = address;
    limit_pc = 1;
    const uint32_t words = size / 4;

    // The block that ran last ended with the branch at address and its
    // delay slot, and the branch came back here: a halt loop, if nothing in
    // it can change. Its first pass is counted, the second does not run.
    uint32_t branch, delay_slot;
    if (address + 8 == previous_end && ram_word(address, &branch) && ram_word(address + 4, &delay_slot) &&
        mips::is_halt_loop(address, branch, delay_slot, [this](uint32_t r) { return reg(int(r)); })) {
        stop(stop_reason::halted, address, executed);
        return;
    }

    const uint32_t at = mips::physical(address);
    bool likely = false;
    if (at < opts.ram_size) {
        uint64_t &bits = decoded[at / 4 / 64];
        uint64_t &likely_bits = ends_likely[at / 4 / 64];
        const uint64_t bit = uint64_t(1) << (at / 4 % 64);
        if (!(bits & bit)) {
            bits |= bit;
            uint32_t branch_word;
            if (words >= 2 && ram_word(address + size - 8, &branch_word) && mips::is_branch_likely(branch_word))
                likely_bits |= bit;
            else
                likely_bits &= ~bit;
            bool new_hooks = false;
            for (uint32_t i = 0; i < words; i++) {
                uint32_t word;
                if (!ram_word(address + 4 * i, &word))
                    break;
                const mips::watched kind = mips::watched_kind(word);
                if (kind == mips::watched::none)
                    continue;
                new_hooks |= need_hook(address + 4 * i, hook_watched);
                if (kind == mips::watched::mfc0)
                    new_hooks |= need_hook(address + 4 * i + 4, hook_after_mfc0);
            }
            if (new_hooks) {
                restart_at(address, size);
                return;
            }
        }
        likely = likely_bits & bit;
    }

    if (opts.instruction_limit && executed + words > opts.instruction_limit) {
        uint32_t stop_pc = address + uint32_t(opts.instruction_limit - executed) * 4;
        uint32_t before;
        // Never between a branch and its delay slot: stop before the branch.
        if (stop_pc != address && ram_word(stop_pc - 4, &before) && mips::has_delay_slot(before))
            stop_pc -= 4;
        if (stop_pc == address) {
            stop(stop_reason::instruction_limit, address, executed);
            return;
        }
        if (need_hook(stop_pc, hook_limit)) {
            restart_at(address, size);
            return;
        }
        code_hooks[stop_pc] |= hook_limit;
        limit_pc = stop_pc;
    }
    block_words = words;
    previous_end = address + size;
    previous_ends_likely = likely;
}

void board_state::on_code(uint32_t address) {
    resolve_mfc0();
    if (stopped || restarting)
        return;
    auto it = code_hooks.find(address);
    if (it == code_hooks.end())
        return;
    const uint8_t flags = it->second;
    uint32_t word = 0, before = 0;
    ram_word(address, &word);
    // Unicorn lets a delay slot run even when a hook there stops the run.
    const bool delay_slot = ram_word(address - 4, &before) && mips::has_delay_slot(before) &&
                            address != block_start;
    bool stopping = false;
    if (flags & hook_stop_address) {
        result.address_hits++;
        if (opts.stop_hit && result.address_hits == opts.stop_hit) {
            stop(stop_reason::address_reached, address, count_at(address));
            stopping = true;
        }
    }
    if (!stopping && (flags & hook_limit) && address == limit_pc) {
        stop(stop_reason::instruction_limit, address, count_at(address));
        stopping = true;
    }
    if (stopping) {
        stop_in_delay_slot = delay_slot;
        if (delay_slot && (flags & hook_watched))
            record_watched(address, word);
        return;
    }
    if (flags & hook_watched)
        record_watched(address, word);
}

uint64_t board_state::on_uart_read(uint32_t offset, unsigned size) {
    if (stopped)
        return 0;
    if (offset == uart_line_status && size == 4) {
        uint32_t value = line_status_ready;
        if (busy_left) {
            busy_left--;
            value = line_status_busy;
        }
        uart.push_back({uart_event::line_status, value, offset, 4, false});
        return value;
    }
    uart_fault(offset, size, false, 0);
    return 0;
}

void board_state::on_uart_write(uint32_t offset, unsigned size, uint64_t value) {
    if (stopped)
        return;
    if (offset == uart_transmit_holding && size == 4) {
        uart.push_back({uart_event::transmit, uint32_t(value), offset, 4, true});
        busy_left = opts.uart_busy_reads;
        return;
    }
    uart_fault(offset, size, true, uint32_t(value));
}

void board_state::uart_fault(uint32_t offset, unsigned size, bool write, uint32_t value) {
    uart.push_back({uart_event::fault, value, offset, size, write});
    bool found;
    const uint32_t pc = find_access(uart_base + offset, size, write, &found);
    std::string what = "bad UART access: " + std::to_string(size) + "-byte " + (write ? "store" : "load");
    if (write)
        what += " of " + hex(value);
    what += (write ? " to" : " from");
    what += " register offset 0x" + [&] { char t[16]; snprintf(t, sizeof t, "%x", offset); return std::string(t); }();
    what += (found ? " at pc " : " in the block at pc ") + hex(pc);
    stop(stop_reason::fault, pc, count_at(pc), what);
}

void board_state::on_invalid(uc_mem_type type, uint64_t address, int size, int64_t value) {
    if (stopped)
        return;
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    const uint32_t at = uint32_t(address);
    std::string what = "unmapped ";
    if (fetch) {
        what += "instruction fetch at " + hex(at);
        stop(stop_reason::fault, at, executed + block_words, what);
        return;
    }
    bool found;
    const uint32_t pc = find_access(at, uint32_t(size), write, &found);
    what += std::to_string(size) + "-byte " + (write ? "store of " + hex(uint32_t(value)) + " to " : "load from ") +
            hex(at) + (found ? " at pc " : " in the block at pc ") + hex(pc);
    stop(stop_reason::fault, pc, count_at(pc), what);
}

// The instruction of the current block that raised the exception, judged
// by its kind and the registers at the exception; the block's start when
// none matches (Unicorn no longer holds the program counter of it).
uint32_t board_state::find_exception_source(uint32_t number, bool *found) const {
    *found = true;
    auto overflows = [](uint32_t a, uint32_t b, uint32_t sum) { return ((a ^ sum) & (b ^ sum)) >> 31; };
    for (uint32_t i = 0; i < block_words; i++) {
        const uint32_t pc = block_start + 4 * i;
        uint32_t word;
        if (!ram_word(pc, &word))
            break;
        const uint32_t op = mips::opcode(word), fn = mips::funct(word);
        const uint32_t a = reg(int(mips::rs(word))), b = reg(int(mips::rt(word)));
        switch (number) {
        case exception_break:
            if (op == 0 && fn == 0x0D)
                return pc;
            break;
        case exception_trap:
            if ((op == 0 && fn >= 0x30 && fn <= 0x36) || (op == 1 && mips::rt(word) >= 0x08 && mips::rt(word) <= 0x0E))
                return pc;
            break;
        case exception_overflow:
            if ((op == 0 && fn == 0x20 && overflows(a, b, a + b)) ||
                (op == 0 && fn == 0x22 && overflows(a, ~b + 1, a - b) && b != 0x80000000) ||
                (op == 0x08 && overflows(a, uint32_t(mips::immediate(word)), a + uint32_t(mips::immediate(word)))))
                return pc;
            break;
        case exception_coprocessor_unusable:
            if ((op >= 0x10 && op <= 0x13) || op == 0x31 || op == 0x32 || op == 0x35 || op == 0x36 || op == 0x39 ||
                op == 0x3A || op == 0x3D || op == 0x3E)
                return pc;
            break;
        case exception_tlb_load:
        case exception_tlb_store: {
            // A load or store to a mapped segment: there is no TLB entry.
            const mips::memory_access access = mips::access_of(word);
            const uint32_t effective = a + uint32_t(mips::immediate(word));
            if (access.size && access.write == (number == exception_tlb_store) &&
                (effective < 0x80000000 || effective >= 0xC0000000))
                return pc;
            break;
        }
        case exception_address_load:
        case exception_address_store: {
            const mips::memory_access access = mips::access_of(word);
            const bool partial = op == 0x22 || op == 0x26 || op == 0x2A || op == 0x2E;
            const uint32_t effective = a + uint32_t(mips::immediate(word));
            if (access.size > 1 && !partial && access.write == (number == exception_address_store) &&
                effective % access.size)
                return pc;
            break;
        }
        default:
            break;
        }
    }
    *found = false;
    return block_start;
}

void board_state::on_exception(uint32_t number) {
    if (stopped)
        return;
    uint32_t pc = 0;
    bool found = true;
    if (number == exception_system_call) {
        // Unicorn leaves the program counter after a SYSCALL only.
        uc_reg_read(uc, UC_MIPS_REG_PC, &pc);
        pc -= 4;
    } else if (number == exception_reserved_instruction && block_words) {
        // The translator ends a block at an instruction it finds reserved.
        pc = block_start + 4 * (block_words - 1);
    } else if (number == exception_address_load && block_words == 0) {
        pc = block_start;  // the entry itself cannot be fetched
    } else {
        pc = find_exception_source(number, &found);
        uint32_t jump;
        if (!found && (number == exception_address_load || number == exception_tlb_load) && block_words >= 2 &&
            ram_word(block_start + 4 * (block_words - 2), &jump) && mips::opcode(jump) == 0 &&
            (mips::funct(jump) == 0x08 || mips::funct(jump) == 0x09)) {
            // No load of the block: the fetch at the target of its closing
            // register jump failed, after the whole block ran.
            pc = reg(int(mips::rs(jump)));
            stop(stop_reason::fault, pc, executed + block_words,
                 "processor exception " + std::to_string(number) + " (" + exception_name(number) + ") fetching at " +
                     hex(pc));
            return;
        }
    }
    stop(stop_reason::fault, pc, found ? count_at(pc) : executed,
         "processor exception " + std::to_string(number) + " (" + exception_name(number) + ")" +
             (found ? " at pc " : " in the block at pc ") + hex(pc));
}

run_result board_state::run(uint32_t entry) {
    if (!snapshot)
        snapshot = allocate_ram(opts.ram_size);
    memcpy(snapshot, ram, opts.ram_size);
    uart.clear();
    platform.clear();
    result = run_result{};
    stopped = restarting = stop_in_delay_slot = mfc0_pending = false;
    executed = 0;
    block_start = entry;
    block_words = 0;
    previous_end = 0;
    previous_ends_likely = false;
    busy_left = opts.uart_busy_reads;
    config = opts.config;
    compare = count_written = 0;
    count_written_at = 0;

    const int argument_registers[] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_A2, UC_MIPS_REG_A3};
    for (int i = 0; i < 4; i++)
        uc_reg_write(uc, argument_registers[i], &opts.args[i]);
    uc_reg_write(uc, UC_MIPS_REG_CP0_STATUS, &opts.status);

    uint32_t pc = entry;
    uc_err err = UC_ERR_OK;
    for (;;) {
        for (uint32_t address : hooks_to_add) {
            uc_hook hook;
            uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(code_callback), this, address, address);
            uc_ctl_remove_cache(uc, address, uint64_t(address) + 4);
        }
        hooks_to_add.clear();
        err = uc_emu_start(uc, pc, never_reached, 0, 0);
        resolve_mfc0();
        if (!restarting || stopped)
            break;
        restarting = false;
        pc = restart_pc;
        uc_ctl_remove_cache(uc, restart_pc, uint64_t(restart_pc) + restart_size);
    }

    uint32_t unicorn_pc = 0;
    uc_reg_read(uc, UC_MIPS_REG_PC, &unicorn_pc);
    if (!stopped) {
        result.reason = stop_reason::fault;
        result.regs.pc = unicorn_pc;
        result.instructions = executed + block_words;
        result.fault = err != UC_ERR_OK ? std::string("emulator error: ") + uc_strerror(err) + " near pc " + hex(unicorn_pc)
                                        : "the emulator ended the run at pc " + hex(unicorn_pc);
    } else if (stop_in_delay_slot) {
        result.regs.pc = unicorn_pc;
        result.instructions++;
    }
    registers &r = result.regs;
    r.a0 = reg(4);
    r.a1 = reg(5);
    r.a2 = reg(6);
    r.a3 = reg(7);
    r.sp = reg(29);
    r.t9 = reg(25);
    r.ra = reg(31);
    uc_reg_read(uc, UC_MIPS_REG_CP0_STATUS, &r.status);
    r.config = config;
    return result;
}

struct machine::impl : board_state {
    using board_state::board_state;
};

machine::machine(const options &o) : impl_(std::make_unique<impl>(o)) {}
machine::~machine() = default;

uint32_t machine::load_elf(const std::vector<uint8_t> &file, std::string *error) {
    elf_image image;
    if (!parse_elf(file, &image, error))
        return 0;
    const uint32_t ram_end = ram_base + impl_->opts.ram_size;
    for (const elf_segment &s : image.segments) {
        if (s.address < ram_base || uint64_t(s.address) + s.memory_size > ram_end) {
            if (error)
                *error = "ELF segment at " + hex(s.address) + " (" + std::to_string(s.memory_size) +
                         " bytes) lies outside RAM (" + hex(ram_base) + " to " + hex(ram_end) + ")";
            return 0;
        }
    }
    if (image.entry < ram_base || image.entry >= ram_end) {
        if (error)
            *error = "ELF entry point " + hex(image.entry) + " lies outside RAM";
        return 0;
    }
    for (const elf_segment &s : image.segments) {
        uint8_t *to = impl_->host(s.address, s.memory_size);
        memcpy(to, file.data() + s.file_offset, s.file_size);
        memset(to + s.file_size, 0, s.memory_size - s.file_size);
    }
    return image.entry;
}

void machine::load_raw(uint32_t address, const std::vector<uint8_t> &bytes) {
    write_memory(address, bytes.data(), uint32_t(bytes.size()));
}

run_result machine::run(uint32_t entry) { return impl_->run(entry); }

void machine::write_memory(uint32_t address, const void *data, uint32_t size) {
    if (size)
        memcpy(impl_->host(address, size), data, size);
}

std::vector<uint8_t> machine::read_memory(uint32_t address, uint32_t size) const {
    const uint8_t *from = impl_->host(address, size);
    return std::vector<uint8_t>(from, from + size);
}

uint32_t machine::read_word(uint32_t address) const {
    const uint8_t *p = impl_->host(address, 4);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

const std::vector<uart_event> &machine::uart_events() const { return impl_->uart; }

std::string machine::console_text() const {
    std::string text;
    for (const uart_event &e : impl_->uart)
        if (e.kind == uart_event::transmit)
            text.push_back(char(e.value & 0xFF));
    return text;
}

const std::vector<platform_event> &machine::platform_events() const { return impl_->platform; }

std::vector<changed_range> machine::changed_since_load() const {
    std::vector<changed_range> ranges;
    if (!impl_->snapshot)
        return ranges;
    const uint8_t *now = impl_->ram, *then = impl_->snapshot;
    const uint32_t size = impl_->opts.ram_size;
    constexpr uint32_t chunk = 4096;
    for (uint32_t at = 0; at < size; at += chunk) {
        if (!memcmp(now + at, then + at, chunk))
            continue;
        for (uint32_t i = at; i < at + chunk; i++) {
            if (now[i] == then[i])
                continue;
            const uint32_t address = ram_base + i;
            if (!ranges.empty() && ranges.back().end == address)
                ranges.back().end++;
            else
                ranges.push_back({address, address + 1});
        }
    }
    return ranges;
}

}  // namespace board
