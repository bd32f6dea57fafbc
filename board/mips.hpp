// MIPS32 instruction decoding for the board emulator: the few instruction
// kinds the board watches (CACHE, SYNC, EHB, MTC0, MFC0), the branches that
// can form a halt loop, and the loads and stores that can fault.
#pragma once
#include <stdint.h>

namespace board::mips {

constexpr uint32_t opcode(uint32_t word) { return word >> 26; }
constexpr uint32_t rs(uint32_t word) { return (word >> 21) & 31; }
constexpr uint32_t rt(uint32_t word) { return (word >> 16) & 31; }
constexpr uint32_t rd(uint32_t word) { return (word >> 11) & 31; }
constexpr uint32_t funct(uint32_t word) { return word & 63; }
constexpr int32_t immediate(uint32_t word) { return int16_t(word & 0xFFFF); }

constexpr uint32_t ehb_word = 0x000000C0;    // sll $0, $0, 3
constexpr uint32_t ssnop_word = 0x00000040;  // sll $0, $0, 1

enum class watched { none, cache, sync, ehb, mtc0, mfc0 };

// Which watched kind the word is, if any.
constexpr watched watched_kind(uint32_t word) {
    if (opcode(word) == 0x2F)
        return watched::cache;
    if ((word & 0xFFFFF83F) == 0x0000000F)  // SYNC, any stype
        return watched::sync;
    if (word == ehb_word)
        return watched::ehb;
    if (opcode(word) == 0x10 && (word & 0x7F8) == 0) {  // COP0 MT/MF, bits 10..3 zero
        if (rs(word) == 0x04)
            return watched::mtc0;
        if (rs(word) == 0x00)
            return watched::mfc0;
    }
    return watched::none;
}

constexpr uint32_t cache_op(uint32_t word) { return rt(word); }
constexpr uint32_t cp0_sel(uint32_t word) { return word & 7; }

// True for every branch and jump (the instructions that have a delay slot).
constexpr bool has_delay_slot(uint32_t word) {
    switch (opcode(word)) {
    case 0x00:
        return funct(word) == 0x08 || funct(word) == 0x09;  // JR, JALR
    case 0x01:  // REGIMM: BLTZ, BGEZ, BLTZL, BGEZL, BLTZAL, BGEZAL, BLTZALL, BGEZALL
        switch (rt(word)) {
        case 0x00: case 0x01: case 0x02: case 0x03:
        case 0x10: case 0x11: case 0x12: case 0x13:
            return true;
        default:
            return false;
        }
    case 0x02: case 0x03:  // J, JAL
    case 0x04: case 0x05: case 0x06: case 0x07:  // BEQ, BNE, BLEZ, BGTZ
    case 0x14: case 0x15: case 0x16: case 0x17:  // the branch-likely forms
        return true;
    default:
        return false;
    }
}

// The branch-likely forms: their delay slot runs only when they are taken.
constexpr bool is_branch_likely(uint32_t word) {
    const uint32_t op = opcode(word);
    if (op >= 0x14 && op <= 0x17)  // BEQL, BNEL, BLEZL, BGTZL
        return true;
    const uint32_t r = rt(word);   // BLTZL, BGEZL, BLTZALL, BGEZALL
    return op == 0x01 && (r == 0x02 || r == 0x03 || r == 0x12 || r == 0x13);
}

// A delay-slot instruction that writes no register: the branch before it
// sees the same registers on every pass.
constexpr bool is_inert(uint32_t word) { return word == 0 || word == ssnop_word || word == ehb_word; }

// True when the branch at address, taken, goes back to address itself and
// then always will: an unconditional branch or jump to itself with any delay
// slot, or a conditional one (or a register jump) whose delay slot is inert.
// register_value gives the current value of a general register.
template <class RegisterRead>
bool is_halt_loop(uint32_t address, uint32_t branch, uint32_t delay_slot, RegisterRead register_value) {
    const uint32_t relative_target = address + 4 + uint32_t(immediate(branch)) * 4;
    const bool inert = is_inert(delay_slot);
    switch (opcode(branch)) {
    case 0x00:
        if (funct(branch) == 0x08 || (funct(branch) == 0x09 && rd(branch) != rs(branch)))
            return inert && register_value(rs(branch)) == address;
        return false;
    case 0x01:
        if (!has_delay_slot(branch) || relative_target != address)
            return false;
        // BGEZ, BGEZL, BGEZAL, BGEZALL on $0 are always taken.
        return (rs(branch) == 0 && (rt(branch) & 1)) || inert;
    case 0x02: case 0x03: {
        const uint32_t target = ((address + 4) & 0xF0000000) | ((branch & 0x03FFFFFF) << 2);
        return target == address;
    }
    case 0x04: case 0x14:  // BEQ rs, rs is always taken
        return relative_target == address && (rs(branch) == rt(branch) || inert);
    case 0x05: case 0x06: case 0x07: case 0x15: case 0x16: case 0x17:
        return relative_target == address && inert;
    default:
        return false;
    }
}

// A load or store: its access width in bytes (0 when the word is neither).
struct memory_access {
    uint32_t size;
    bool write;
};

constexpr memory_access access_of(uint32_t word) {
    switch (opcode(word)) {
    case 0x20: case 0x24: return {1, false};  // LB, LBU
    case 0x21: case 0x25: return {2, false};  // LH, LHU
    case 0x22: case 0x23: case 0x26: case 0x30: return {4, false};  // LWL, LW, LWR, LL
    case 0x28: return {1, true};   // SB
    case 0x29: return {2, true};   // SH
    case 0x2A: case 0x2B: case 0x2E: case 0x38: return {4, true};  // SWL, SW, SWR, SC
    default: return {0, false};
    }
}

// Physical address of a kseg0 or kseg1 address.
constexpr uint32_t physical(uint32_t address) {
    return (address >= 0x80000000 && address < 0xC0000000) ? (address & 0x1FFFFFFF) : address;
}

}  // namespace board::mips
