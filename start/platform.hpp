// The loader's access to the machine: UART registers, cache lines, the halt
// and the jump into the kernel. Each is one small function, so the boot and
// console code read as plain C++.
//
// The target build defines them inline in platform_mips.hpp. A host build
// (unit tests and tools) links its own definitions instead: a fake UART that
// records stores and status reads, a cache layer that records operations, and
// a halt and a kernel jump that a test can observe.
#pragma once
#include <stdint.h>

#if defined(__mips__)
#include "start/platform_mips.hpp"
#else
namespace platform {
// 32-bit load of the UART's line status register (uart_base + 0x14).
uint32_t uart_read_line_status();
// 32-bit store of one character word into the transmit holding register.
void uart_write_transmit(uint32_t word);
// Data-cache hit write-back-invalidate (CACHE 0x15) of the line at address.
void cache_writeback_invalidate_data_line(uint32_t address);
// Instruction-cache hit invalidate (CACHE 0x10) of the line at address.
void cache_invalidate_instruction_line(uint32_t address);
// Stops the machine for ever: a branch-to-self loop with interrupts off.
[[noreturn]] void halt();
// Jumps (through t9, not a call) to entry with a0-a3 = args and sp = stack.
[[noreturn]] void enter_kernel(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                               uint32_t stack);
}  // namespace platform
#endif
