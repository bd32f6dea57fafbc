// The board emulator: a QCA9563-class board as the loader sees it, on Unicorn.
//
// RAM of ram_size bytes from physical 0, reached through kseg0 (0x80000000)
// and filled with a known pattern before anything is loaded, so a test can
// list every byte a run changed. The SoC UART at 0xB8020000 as MMIO: stores
// to the transmit holding register and reads of the line status register are
// recorded; any other register or access width is a recorded fault. The
// CACHE, SYNC, EHB, MTC0 and MFC0 instructions are found by decoding each
// block of code when it is first translated (again when it is rewritten),
// wherever it runs, and only their addresses are hooked, so everything else
// runs at the emulator's full speed.
//
// CP0 Config, Count and Compare are the board's own (the emulator has no
// Config to set and reads Count and Compare as 0): MTC0 to Config changes its
// K0 field (bits 2..0) only, as on the processor; Count advances by one every
// two instructions from the value last written; Compare holds what was
// written (no timer interrupt). The other CP0 registers are the emulator's.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace board {

constexpr uint32_t ram_base = 0x80000000;  // kseg0 view of physical 0
constexpr uint32_t default_ram_size = 64u << 20;
constexpr uint32_t uart_base = 0xB8020000;
constexpr uint32_t uart_transmit_holding = 0x00;  // register offsets
constexpr uint32_t uart_line_status = 0x14;

// The byte RAM at kseg0 address holds before anything is loaded: a hash of
// the address, never 0.
uint8_t fill_pattern(uint32_t address);

struct options {
    uint32_t ram_size = default_ram_size;
    uint32_t args[4] = {0, 0, 0, 0};  // a0-a3 at entry
    uint32_t status = 0x0040FF07;     // CP0 Status at entry
    uint32_t config = 0x80000082;     // CP0 Config at entry
    // The line status register reports bit 0x20 clear for this many reads
    // before each character (after each store, the next this many reads).
    uint32_t uart_busy_reads = 0;
    // Watch stop_address (0 = none): count every time execution reaches it
    // (the entry itself included when it is that address) and stop when it is
    // reached for the stop_hit-th time; stop_hit 0 only counts.
    uint32_t stop_address = 0;
    uint32_t stop_hit = 1;
    // Stop after this many instructions (0 = no limit); one fewer when the
    // limit falls on a delay slot (the run stops before its branch).
    uint64_t instruction_limit = 0;
    // Addresses besides the load address where the loaded code also runs
    // (the loader's link address after it has moved itself). Accepted for
    // callers that name them; code is decoded where it runs, so a copy is
    // watched without them.
    std::vector<uint32_t> code_aliases;
};

enum class stop_reason {
    address_reached,    // stop_address reached for the stop_hit-th time
    halted,             // a branch-to-self loop, after its first pass
    fault,              // unmapped or bad access, bad UART access, emulator error
    instruction_limit,  // instruction_limit executed
};

const char *to_string(stop_reason);

struct registers {
    uint32_t pc, a0, a1, a2, a3, sp, t9, ra, status, config;
};

struct uart_event {
    enum kind_t { transmit, line_status, fault } kind;
    uint32_t value;    // word stored, or value returned by a status read
    uint32_t offset;   // register offset (faults: the offending offset)
    uint32_t size;     // access width in bytes
    bool write;
};

struct platform_event {
    enum kind_t { cache, sync, ehb, mtc0, mfc0 } kind;
    uint32_t pc;
    uint32_t cache_op;   // cache: the operation field (0x15, 0x10, ...)
    uint32_t address;    // cache: the effective address
    uint32_t cp0_reg;    // mtc0/mfc0: register number and select
    uint32_t cp0_sel;
    uint32_t value;      // mtc0: value written; mfc0: value read
};

struct run_result {
    stop_reason reason;
    std::string fault;  // what went wrong, for stop_reason::fault
    // At the stop; pc is the next instruction, which has not run: the
    // watched address, the halt loop's branch, the faulting instruction, the
    // first instruction beyond the limit.
    registers regs;
    uint64_t instructions;   // instructions executed, exactly
    uint32_t address_hits;   // times stop_address was reached
};

struct changed_range {
    uint32_t start, end;  // kseg0 addresses, end exclusive
};

class machine {
public:
    // Throws std::invalid_argument for a RAM size that is not a non-zero
    // multiple of 4 KiB up to 384 MiB.
    explicit machine(const options &);
    ~machine();
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;

    // Loads a 32-bit big-endian MIPS ELF executable's PT_LOAD segments at
    // their virtual addresses (kseg0), zero-filling each beyond its
    // file bytes; returns the entry address. A malformed file, or a segment
    // or entry outside RAM, loads nothing: the error goes to *error and the
    // result is 0.
    uint32_t load_elf(const std::vector<uint8_t> &file, std::string *error);
    // Places raw bytes at a kseg0 address. This and the memory access below
    // take kseg0 or kseg1 addresses and throw std::out_of_range for bytes
    // outside RAM.
    void load_raw(uint32_t address, const std::vector<uint8_t> &bytes);

    // Runs from entry until a stop condition.
    run_result run(uint32_t entry);

    void write_memory(uint32_t address, const void *data, uint32_t size);
    std::vector<uint8_t> read_memory(uint32_t address, uint32_t size) const;
    uint32_t read_word(uint32_t address) const;  // big-endian

    const std::vector<uart_event> &uart_events() const;
    // The low bytes of every transmit store, in order: the console text.
    std::string console_text() const;
    const std::vector<platform_event> &platform_events() const;

    // Ranges of RAM whose bytes differ from what they held just before run()
    // (after loading), merged where adjacent.
    std::vector<changed_range> changed_since_load() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace board
