// The demo kernel's checksum and console line, computed on the host from the
// image file, so a test can tell what a correctly loaded and started demo
// kernel prints.
//
// Checksum: start with 0; for each 32-bit big-endian word w of the image, from
// its first byte to its last, the last word zero-padded when the size is not
// a multiple of 4: sum = rotate_left(sum, 1) + w, modulo 2^32.
//
// Console line, as it appears on the wire (each line feed followed by a
// carriage return):
//   "Demo kernel: a0=%08x a1=%08x a2=%08x a3=%08x checksum=%08x\n\r"
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

inline uint32_t demo_kernel_checksum(const std::vector<uint8_t> &image) {
    uint32_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 4) {
        uint32_t word = 0;
        for (size_t j = 0; j < 4; ++j) {
            const uint32_t byte = i + j < image.size() ? image[i + j] : 0;
            word |= byte << (24 - 8 * j);
        }
        sum = ((sum << 1) | (sum >> 31)) + word;
    }
    return sum;
}

// The exact bytes the demo kernel sends when started with a0-a3.
inline std::string demo_kernel_line(const std::vector<uint8_t> &image, uint32_t a0, uint32_t a1,
                                    uint32_t a2, uint32_t a3) {
    char line[96];
    snprintf(line, sizeof line, "Demo kernel: a0=%08x a1=%08x a2=%08x a3=%08x checksum=%08x\n\r",
             a0, a1, a2, a3, demo_kernel_checksum(image));
    return line;
}
