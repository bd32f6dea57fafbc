// libFuzzer target: the board's ELF reader on any bytes. An accepted file's
// segments must lie inside the file and inside the address space.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "board/elf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    board::elf_image image;
    std::string error;
    if (!board::parse_elf(file, &image, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (image.segments.empty())
        __builtin_trap();
    for (const board::elf_segment &s : image.segments) {
        if (uint64_t(s.file_offset) + s.file_size > size || s.file_size > s.memory_size ||
            uint64_t(s.address) + s.memory_size > 0x100000000ull)
            __builtin_trap();
    }
    return 0;
}
