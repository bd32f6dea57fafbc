// The image file: the raw image wrapped in a minimal 32-bit big-endian MIPS
// ELF executable with one loadable segment.
//
// The file holds, in this order: the ELF header, the one program header, zero
// bytes up to offset 0x1000, the raw image as section .text, zero bytes up to
// a 4-byte boundary, .symtab (6 entries), .strtab, .shstrtab, zero bytes up to
// a 4-byte boundary and the 5 section headers. Every value that varies comes
// from the raw image's length and the load address.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "start/memory_map.hpp"

namespace elf_image {

// Where the boot monitor places the segment and enters it.
constexpr uint32_t default_load_address = memory_map::kernel_load_address;
// The raw image starts on a page of its own, so p_offset and p_vaddr agree
// modulo p_align.
constexpr uint32_t text_offset = 0x1000;

// Where each piece lands in the file for a raw image of a given length.
struct Layout {
    uint32_t load_address;
    uint32_t image_size;       // the raw image's length: p_filesz, size of .text
    uint32_t symtab_offset;    // first 4-byte boundary at or above the image's end
    uint32_t strtab_offset;    // right after .symtab
    uint32_t shstrtab_offset;  // right after .strtab
    uint32_t section_headers_offset;  // e_shoff: 4-byte boundary after .shstrtab
    uint32_t file_size;        // the file ends with the section header table
};

// Why no file can be made for a raw image of image_size bytes loaded at
// load_address, or "" when one can. The image must not be empty. The start-up copies the image to loader_link_address and writes everything
// from there up to bss_end before it jumps, so the loaded image must lie at
// loader_link_address itself (nothing is copied) or wholly outside
// [loader_link_address, bss_end), and start on a word, since the copy moves
// whole words. bss_end is loader_link_address + roundup(image_size, 32) + 32.
// The copy also reads up to 31 bytes after the loaded image (up to the next
// 32-byte line of the copy); those must be readable memory, which nothing
// here can know, so it is not checked.
std::string layout_error(uint64_t image_size, uint32_t load_address);

// The file layout for an image of image_size bytes; layout_error is "".
Layout plan(uint32_t image_size, uint32_t load_address);

// The whole file for raw_image loaded at load_address. The caller has checked
// layout_error first.
std::vector<uint8_t> build(std::span<const uint8_t> raw_image, uint32_t load_address);

}  // namespace elf_image
