// Addresses the link fixes from the image's own layout: the payload bounds,
// and the BSS, stack and workspace above the image. Only their addresses
// mean anything.
#pragma once
#include <stdint.h>

extern "C" {
extern const unsigned char payload_start[];  // first byte of the LZMA-alone stream
extern const unsigned char image_end[];      // one past the image's last byte
extern unsigned char stack_top[];            // the stack grows down from here
extern uint32_t probability_workspace[];     // decoder cells, upward from stack_top
}
