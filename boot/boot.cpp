// The boot sequence, from the banner to the jump into the kernel.
#include "boot/boot.hpp"

#include "console/console.hpp"
#include "start/link_symbols.hpp"
#include "start/memory_map.hpp"
#include "start/platform.hpp"

extern "C" {
unsigned char *kernel_load_address;
const unsigned char *payload_cursor;
uint32_t payload_remaining;
uint32_t kernel_image_size;
CLzmaDecoderState decoder_state;
}

namespace {

// The header: properties byte, dictionary size, then the 64-bit size.
constexpr int properties_block_size = 5;

[[noreturn]] void system_halted() {
    console_printf("\nSystem halted!\n");
    platform::halt();
}

// Both caches, line by line from the line holding the first byte through the
// line holding the last; the region is at least one byte long.
void make_kernel_coherent(uintptr_t start, uint32_t size) {
    constexpr uintptr_t line_mask = ~uintptr_t(memory_map::cache_line_size - 1);
    uintptr_t line = start & line_mask;
    const uintptr_t last = (start + size - 1) & line_mask;
    for (;;) {
        platform::cache_writeback_invalidate_data_line(uint32_t(line));
        platform::cache_invalidate_instruction_line(uint32_t(line));
        if (line == last)
            break;
        line += memory_map::cache_line_size;
    }
}

}  // namespace

extern "C" uint32_t payload_get_byte() {
    payload_remaining -= 1;
    const uint32_t byte = *payload_cursor;
    payload_cursor += 1;
    return byte;
}

extern "C" [[noreturn]] void boot_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    console_printf("\n\nQuorvel kernel loader for AR7XXX/AR9XXX\n");
    console_printf("Built for QCA9563 boards: LZMA kernel to 0x80060000\n");

    kernel_load_address = reinterpret_cast<unsigned char *>(uintptr_t(memory_map::kernel_load_address));
    payload_cursor = payload_start;
    payload_remaining = uint32_t(image_end - payload_start);

    unsigned char properties[properties_block_size];
    for (int i = 0; i < properties_block_size; i++)
        properties[i] = uint8_t(payload_get_byte());
    uint32_t size = payload_get_byte();
    size |= payload_get_byte() << 8;
    size |= payload_get_byte() << 16;
    size |= payload_get_byte() << 24;
    kernel_image_size = size;
    for (int i = 0; i < 4; i++)  // high 32 bits of the size: dropped
        payload_get_byte();

    if (LzmaDecodeProperties(&decoder_state.Properties, properties, properties_block_size) !=
        LZMA_RESULT_OK) {
        console_printf("Incorrect LZMA stream properties!\n");
        system_halted();
    }
    // A size of 0 would wrap the cache walk round the whole address space,
    // and one past the limit (the all-ones "no size" among them) would
    // decode over the running loader.
    if (kernel_image_size == 0 || kernel_image_size > memory_map::kernel_image_size_limit) {
        console_printf("Incorrect kernel image size!\n");
        system_halted();
    }

    console_printf("Decompressing kernel... ");
    decoder_state.Probs = probability_workspace;
    uint32_t consumed, produced;
    if (LzmaDecode(&decoder_state, payload_cursor, payload_remaining, &consumed,
                   kernel_load_address, kernel_image_size, &produced) != LZMA_RESULT_OK) {
        console_printf("failed, ");
        console_printf("data error!\n");
        system_halted();
    }
    console_printf("done!\n");

    make_kernel_coherent(reinterpret_cast<uintptr_t>(kernel_load_address), kernel_image_size);

    console_printf("Starting kernel at %08x...\n\n", kernel_load_address);
    platform::enter_kernel(uint32_t(reinterpret_cast<uintptr_t>(kernel_load_address)), a0, a1, a2,
                           a3, uint32_t(reinterpret_cast<uintptr_t>(stack_top)) - STACK_TOP_RESERVE);
}
