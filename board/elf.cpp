/*
 * Turns the bytes of an image file into an entry address and a list of segments to load, copying
 * no segment data. parse_elf checks the file length, the identification bytes, the type and
 * machine, the bounds of the program header table and then each segment; the first check that
 * fails ends it with a message. half and word read without bounds checks, so every check has to
 * stay ahead of the reads that rely on it. The result is built in a local and assigned to *image
 * at the very end, so a failed parse leaves the caller's image as it was.
 */
#include "board/elf.hpp"

#include <stdio.h>

namespace board {
namespace {

constexpr uint32_t header_size = 52;
constexpr uint32_t program_header_size = 32;
constexpr uint16_t type_executable = 2;
constexpr uint16_t machine_mips = 8;
constexpr uint32_t segment_load = 1;

uint16_t half(const std::vector<uint8_t> &f, size_t at) { return uint16_t(f[at] << 8 | f[at + 1]); }
// Each byte is widened before its shift: left as an int, a first byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t word(const std::vector<uint8_t> &f, size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

// The result is false in every case, so a check can report and leave in one return statement. With
// a null error the message is dropped.
bool fail(std::string *error, const std::string &message) {
    if (error)
        *error = message;
    return false;
}

std::string hex(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", (unsigned long long)value);
    return text;
}

}  // namespace

bool parse_elf(const std::vector<uint8_t> &file, elf_image *image, std::string *error) {
    if (file.size() < header_size)
        return fail(error, "not an ELF file: " + std::to_string(file.size()) + " bytes, shorter than an ELF header");
    if (file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
        return fail(error, "not an ELF file: bad magic");
    if (file[4] != 1)
        return fail(error, "not a 32-bit ELF file (class " + std::to_string(file[4]) + ")");
    if (file[5] != 2)
        return fail(error, "not a big-endian ELF file (data encoding " + std::to_string(file[5]) + ")");
    if (half(file, 16) != type_executable)
        return fail(error, "not an ELF executable (type " + std::to_string(half(file, 16)) + ")");
    if (half(file, 18) != machine_mips)
        return fail(error, "not a MIPS ELF file (machine " + std::to_string(half(file, 18)) + ")");

    const uint32_t phoff = word(file, 28);
    const uint16_t phentsize = half(file, 42);
    const uint16_t phnum = half(file, 44);
    if (phnum == 0)
        return fail(error, "ELF file has no program headers");
    if (phentsize < program_header_size)
        return fail(error, "ELF program header size " + std::to_string(phentsize) + " is below 32");
    // Summed in 64 bits: a phoff of 0xFFFFFFF0 with one 32-byte entry ends at 0x100000010, where a
    // 32-bit sum would wrap to 0x10 and pass the test below.
    const uint64_t table_end = uint64_t(phoff) + uint64_t(phentsize) * phnum;
    if (table_end > file.size())
        return fail(error, "ELF program headers (" + hex(phoff) + " to " + hex(table_end) +
                               ") run past the end of the file (" + hex(file.size()) + ")");

    elf_image result;
    result.entry = word(file, 24);
    for (uint32_t i = 0; i < phnum; i++) {
        // Steps by the file's own entry size, which may be above 32; the fields read below lie in
        // the first 24 bytes of an entry.
        const size_t at = phoff + size_t(i) * phentsize;
        if (word(file, at) != segment_load)
            continue;
        elf_segment s;
        s.file_offset = word(file, at + 4);
        s.address = word(file, at + 8);
        s.file_size = word(file, at + 16);
        s.memory_size = word(file, at + 20);
        const std::string which = "ELF segment " + std::to_string(i);
        if (uint64_t(s.file_offset) + s.file_size > file.size())
            return fail(error, which + ": file bytes " + hex(s.file_offset) + " to " +
                                   hex(uint64_t(s.file_offset) + s.file_size) + " run past the end of the file (" +
                                   hex(file.size()) + ")");
        if (s.file_size > s.memory_size)
            return fail(error, which + ": file size " + hex(s.file_size) + " exceeds memory size " +
                                   hex(s.memory_size));
        // The end may equal 0x100000000: 0xFFFFF000 + 0x1000 passes and one byte more fails.
        // Whether the range lies in RAM is not tested here.
        if (uint64_t(s.address) + s.memory_size > 0x100000000ull)
            return fail(error, which + ": address range " + hex(s.address) + " + " + hex(s.memory_size) +
                                   " wraps around");
        // An empty segment must still pass the checks above but is not listed, so a file with
        // nothing else fails below.
        if (s.memory_size)
            result.segments.push_back(s);
    }
    if (result.segments.empty())
        return fail(error, "ELF file has no loadable segment");
    *image = result;
    return true;
}

}  // namespace board
