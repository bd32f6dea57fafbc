// Reading the image file: a 32-bit big-endian MIPS ELF executable.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace board {

struct elf_segment {
    uint32_t address;      // p_vaddr
    uint32_t file_offset;  // p_offset
    uint32_t file_size;    // p_filesz
    uint32_t memory_size;  // p_memsz, at least file_size
};

struct elf_image {
    uint32_t entry;
    std::vector<elf_segment> segments;  // the PT_LOAD segments with a non-zero memsz
};

// Checks the header and the program headers and lists the loadable
// segments. Every segment's file bytes lie inside the file. Returns false
// with a message in *error for anything else.
bool parse_elf(const std::vector<uint8_t> &file, elf_image *image, std::string *error);

}  // namespace board
