// The loader's fixed addresses: the build constants of the memory map.
//
// This header is read by C++, by the start-up assembly and by the link
// script (through the C preprocessor), so each number is stated here once.
// Addresses that follow from the image's own size (payload_start, image_end,
// bss_start, bss_end, stack_top, probability_workspace) are not here: the
// link script computes them and the code sees them as link-time symbols.
#pragma once

// Where the loader is linked and runs after start-up; a multiple of the
// cache line so the start-up's walk starts on a line.
#define LOADER_LINK_ADDRESS 0x81800000
// Where the kernel is decompressed and entered: the address the boot monitor
// loads the image at, so the kernel overwrites the image as loaded.
#define KERNEL_LOAD_ADDRESS 0x80060000
// The SoC UART through the uncached kseg1 window (physical 0x18020000).
#define UART_BASE 0xB8020000
// One line size serves the data and the instruction cache; the processor's
// own line sizes are not read.
#define CACHE_LINE_SIZE 32
#define STACK_SIZE 8192
// The stack pointer starts this far below stack_top; those bytes stay unwritten.
#define STACK_TOP_RESERVE 16

#if !defined(__ASSEMBLER__) && !defined(LINKER_SCRIPT)
#include <stdint.h>

namespace memory_map {
constexpr uint32_t loader_link_address = LOADER_LINK_ADDRESS;
constexpr uint32_t kernel_load_address = KERNEL_LOAD_ADDRESS;
constexpr uint32_t uart_base = UART_BASE;
constexpr uint32_t cache_line_size = CACHE_LINE_SIZE;
constexpr uint32_t stack_size = STACK_SIZE;
// The kernel region must end at or below the running loader:
// 0x81800000 - 0x80060000 = 24,772,608 bytes.
constexpr uint32_t kernel_image_size_limit = loader_link_address - kernel_load_address;
static_assert(kernel_image_size_limit == 24772608);
static_assert(loader_link_address % cache_line_size == 0);
}  // namespace memory_map
#endif
