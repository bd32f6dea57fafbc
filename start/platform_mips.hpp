// Target definitions of the machine access in platform.hpp.
#pragma once
#include <stdint.h>

#include "start/memory_map.hpp"

namespace platform {

// The registers sit in kseg1, which bypasses the data cache, so a store here reaches the device
// without a cache operation.
constexpr uint32_t uart_transmit_holding = UART_BASE + 0x00;
constexpr uint32_t uart_line_status = UART_BASE + 0x14;

// The volatile load happens anew on each call, so a polling loop sees the register change.
inline uint32_t uart_read_line_status() {
    return *reinterpret_cast<volatile uint32_t *>(uart_line_status);
}

inline void uart_write_transmit(uint32_t word) {
    *reinterpret_cast<volatile uint32_t *>(uart_transmit_holding) = word;
}

// The memory clobber makes the compiler emit earlier stores first; one held back would miss the
// write-back.
inline void cache_writeback_invalidate_data_line(uint32_t address) {
    asm volatile("cache 0x15, 0(%0)" : : "r"(address) : "memory");
}

// For freshly written code, write back the data line first, or the refill fetches old bytes.
inline void cache_invalidate_instruction_line(uint32_t address) {
    asm volatile("cache 0x10, 0(%0)" : : "r"(address) : "memory");
}

[[noreturn]] inline void halt() {
    asm volatile(
        ".set push\n\t"
        ".set noreorder\n"
        "1:\tb 1b\n\t"
        " nop\n\t"  // delay slot
        ".set pop" ::: "memory");
    __builtin_unreachable();
}

[[noreturn]] inline void enter_kernel(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2,
                                      uint32_t a3, uint32_t stack) {
    // Register variables pin these operands to the registers the kernel entry expects.
    register uint32_t r_a0 asm("a0") = a0;
    register uint32_t r_a1 asm("a1") = a1;
    register uint32_t r_a2 asm("a2") = a2;
    register uint32_t r_a3 asm("a3") = a3;
    register uint32_t r_t9 asm("t9") = entry;
    // The stack pointer changes inside the asm because no compiled stack access may follow it.
    asm volatile(
        ".set push\n\t"
        ".set noreorder\n\t"
        "move $sp, %5\n\t"
        "jr %4\n\t"
        " nop\n\t"  // delay slot
        ".set pop"
        :
        : "r"(r_a0), "r"(r_a1), "r"(r_a2), "r"(r_a3), "r"(r_t9), "r"(stack)
        : "memory");
    __builtin_unreachable();
}

}  // namespace platform
