// The boot sequence: banner, payload header, decoding the kernel into place,
// cache maintenance and the jump into the kernel.
#pragma once
#include <stdint.h>

#include "lzma/LzmaDecode.hpp"

// The boot words, in the order boot_main sets them. All live in the BSS,
// which the start-up clears.
extern "C" {
extern unsigned char *kernel_load_address;   // where the kernel is decoded and entered
extern const unsigned char *payload_cursor;  // next unread payload byte
extern uint32_t payload_remaining;           // payload bytes not yet read
extern uint32_t kernel_image_size;           // low 32 bits of the header's size
extern CLzmaDecoderState decoder_state;      // lc, lp, pb, workspace address

// Entered by the start-up at its link address with the boot monitor's four
// arguments; ends in the kernel or in a halt.
[[noreturn]] void boot_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

// The next payload header byte, zero-extended; never tests for the end.
uint32_t payload_get_byte();
}
