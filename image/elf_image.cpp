/*
 * Wraps a raw image in a 32-bit big-endian MIPS ELF executable, built wholly in memory.
 * layout_error judges the image size and load address in 64-bit arithmetic, plan turns the same
 * two values into 32-bit file offsets, and build calls plan, allocates the zeroed file and fills
 * it through Writer. layout_error has to come first, because plan and build narrow their sums to
 * 32 bits without testing them. Its file-end sum repeats plan's steps, so a change to the file's
 * layout must be made in both.
 */
#include "image/elf_image.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace elf_image {
namespace {

// One past the last 32-bit address; 2^32 itself needs the wider type.
constexpr uint64_t address_space_end = uint64_t(1) << 32;
constexpr uint32_t link_address = memory_map::loader_link_address;
constexpr uint32_t line = memory_map::cache_line_size;

constexpr uint32_t elf_header_size = 52;
constexpr uint32_t program_header_size = 32;
constexpr uint32_t section_header_size = 40;
// Includes the null section that ELF reserves at index 0.
constexpr uint32_t section_count = 5;
constexpr uint32_t symbol_size = 16;
// Includes the null symbol at index 0 and the nameless section symbol.
constexpr uint32_t symbol_count = 6;

// Section indices.
constexpr uint16_t section_text = 1;
// Indices follow the order of the section_header calls in build, where .symtab takes 2.
constexpr uint16_t section_strtab = 3;
constexpr uint16_t section_shstrtab = 4;
// The reserved index for an absolute value, one that belongs to no section and does not move with
// one.
constexpr uint16_t section_absolute = 0xFFF1;

// Symbol names, each NUL-terminated after a leading NUL; offsets into .strtab.
constexpr char strtab[] =
    "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
constexpr uint32_t strtab_size = sizeof strtab;  // the last NUL is the array's own
// Each offset is the previous one plus that name's length and its NUL: "startup" is 7 characters,
// so the next name begins at 1 + 7 + 1 = 9. The assertion below checks only the total, so a
// renamed symbol needs these offsets worked out again.
constexpr uint32_t name_startup = 1;
constexpr uint32_t name_size = 9;
constexpr uint32_t name_start = 33;
constexpr uint32_t name_end = 58;
static_assert(strtab_size == 81);

// Section names; offsets into .shstrtab.
constexpr char shstrtab[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
constexpr uint32_t shstrtab_size = sizeof shstrtab;
constexpr uint32_t name_symtab = 1;
constexpr uint32_t name_strtab_section = 9;
constexpr uint32_t name_shstrtab = 17;
constexpr uint32_t name_text = 27;
static_assert(shstrtab_size == 33);

// ELF constants.
constexpr uint16_t et_exec = 2;
constexpr uint16_t em_mips = 8;
constexpr uint32_t pt_load = 1;
constexpr uint32_t pf_read_execute = 5;
constexpr uint32_t sht_progbits = 1;
constexpr uint32_t sht_symtab = 2;
constexpr uint32_t sht_strtab = 3;
constexpr uint32_t shf_alloc_execinstr = 6;
// The binding sits in the high four bits and the type in the low four: 0x03 is local and section,
// 0x10 is global and untyped.
constexpr uint8_t stb_local_stt_section = 0x03;
constexpr uint8_t stb_global_stt_notype = 0x10;
constexpr uint32_t page = 0x1000;

// Works for any non-zero step, not just powers of two; 33 rounded up to 32 gives 64, while 64
// stays 64.
constexpr uint64_t round_up(uint64_t value, uint64_t to) { return (value + to - 1) / to * to; }

// Pads to eight digits but lets larger values grow, so an end address of 2^32 prints as
// 0x100000000.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
    return text;
}

// Big-endian field writer over the file's bytes.
class Writer {
public:
    explicit Writer(std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    void at(uint32_t offset) { offset_ = offset; }
    // The bounds-checked access throws past the end; the writer never grows the file.
    void u8(uint8_t value) { bytes_.at(offset_++) = value; }
    // Shifting puts the high byte first whatever the host's byte order: 0x1234 becomes 12 34.
    void u16(uint16_t value) {
        u8(uint8_t(value >> 8));
        u8(uint8_t(value));
    }
    void u32(uint32_t value) {
        u16(uint16_t(value >> 16));
        u16(uint16_t(value));
    }
    void raw(const void *data, uint32_t size) {
        // An empty source may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (size == 0) return;
        // Widened before adding, so a large size cannot wrap round and pass the test.
        if (uint64_t(offset_) + size > bytes_.size()) throw std::out_of_range("elf_image write");
        std::memcpy(bytes_.data() + offset_, data, size);
        offset_ += size;
    }

private:
    std::vector<uint8_t> &bytes_;
    uint32_t offset_ = 0;
};

// Ten words in the order ELF fixes, 40 bytes in all, which must equal section_header_size.
void section_header(Writer &w, uint32_t name, uint32_t type, uint32_t flags, uint32_t address,
                    uint32_t offset, uint32_t size, uint32_t link, uint32_t info, uint32_t align,
                    uint32_t entry_size) {
    w.u32(name);
    w.u32(type);
    w.u32(flags);
    w.u32(address);
    w.u32(offset);
    w.u32(size);
    w.u32(link);
    w.u32(info);
    w.u32(align);
    w.u32(entry_size);
}

// Writes 4 + 4 + 4 + 1 + 1 + 2 = 16 bytes, matching symbol_size.
void symbol(Writer &w, uint32_t name, uint32_t value, uint8_t info, uint16_t section) {
    w.u32(name);
    w.u32(value);
    w.u32(0);  // size
    w.u8(info);
    w.u8(0);  // default visibility
    w.u16(section);
}

}  // namespace

std::string layout_error(uint64_t image_size, uint32_t load_address) {
    if (image_size == 0) return "the raw image is empty";
    // The start-up's copy at the link address runs up to bss_end.
    const uint64_t copy_end = link_address + round_up(image_size, line) + line;
    const uint64_t file_end =
        round_up(round_up(text_offset + image_size, 4) + symbol_count * symbol_size +
                     strtab_size + shstrtab_size,
                 4) +
        section_count * section_header_size;
    // Both ends are exclusive, so ending exactly at 2^32 is accepted.
    if (copy_end > address_space_end || file_end > address_space_end)
        return "the raw image is " + std::to_string(image_size) +
               " bytes: its copy at " + hex(link_address) +
               " would run past the end of the 32-bit address space";
    if (load_address % 4 != 0)
        return "load address " + hex(load_address) +
               " is not a multiple of 4: the start-up copies the image in whole words";
    // Has to precede the overlap tests, which would take an image at the link address for one that
    // collides with its copy.
    if (load_address == link_address) return "";
    const uint64_t load_end = uint64_t(load_address) + image_size;
    if (load_end <= link_address) return "";
    // Above the copy, the image and its end address (_binary_loader_bin_end)
    // must stay inside the 32-bit address space.
    if (load_address >= copy_end && load_end < address_space_end) return "";
    if (load_address >= copy_end)
        return "the image loaded at " + hex(load_address) + " (" + std::to_string(image_size) +
               " bytes) would reach the end of the 32-bit address space";
    // The size check above keeps image_size well below link_address.
    const uint64_t highest_below = (link_address - image_size) / 4 * 4;
    // The suggested lower address is rounded down to a word so that it also passes the alignment
    // test: for 10 bytes and a word-aligned link address it is 12 below that address.
    return "the image loaded at " + hex(load_address) + " up to " + hex(load_end) +
           " overlaps its own copy from " + hex(link_address) + " up to its BSS end " + hex(copy_end) +
           ", which the start-up writes before it jumps; load it at or below " +
           hex(highest_below) + ", at " + hex(link_address) + " or at or above " + hex(copy_end);
}

// For a 5-byte image: .symtab at 0x1008, .strtab at 0x1068, .shstrtab at 0x10B9, section headers
// at 0x10DC and a file size of 0x11A4.
Layout plan(uint32_t image_size, uint32_t load_address) {
    Layout layout{};
    layout.load_address = load_address;
    layout.image_size = image_size;
    layout.symtab_offset = uint32_t(round_up(uint64_t(text_offset) + image_size, 4));
    layout.strtab_offset = layout.symtab_offset + symbol_count * symbol_size;
    layout.shstrtab_offset = layout.strtab_offset + strtab_size;
    layout.section_headers_offset = uint32_t(round_up(layout.shstrtab_offset + shstrtab_size, 4));
    layout.file_size = layout.section_headers_offset + section_count * section_header_size;
    return layout;
}

std::vector<uint8_t> build(std::span<const uint8_t> raw_image, uint32_t load_address) {
    const Layout layout = plan(uint32_t(raw_image.size()), load_address);
    const uint32_t size = layout.image_size;
    const uint32_t address = layout.load_address;
    std::vector<uint8_t> file(layout.file_size, 0);  // every gap is zero bytes
    Writer w(file);

    // ELF header.
    static constexpr uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */,
                                          2 /* big-endian */, 1 /* version */,
                                          0 /* System V */, 0 /* ABI version */};
    w.raw(ident, sizeof ident);
    w.u16(et_exec);
    w.u16(em_mips);
    w.u32(1);        // e_version
    w.u32(address);  // e_entry: startup, the raw image's first byte
    // No seek separates the two headers, so the fields written here must add up to exactly 52
    // bytes.
    w.u32(elf_header_size);  // e_phoff: right after this header
    w.u32(layout.section_headers_offset);
    w.u32(0);  // e_flags: none declared
    w.u16(elf_header_size);
    w.u16(program_header_size);
    w.u16(1);  // e_phnum
    w.u16(section_header_size);
    w.u16(section_count);
    w.u16(section_shstrtab);

    // The one loadable segment: the raw image, nothing to zero-fill.
    w.u32(pt_load);
    w.u32(text_offset);
    w.u32(address);  // p_vaddr
    w.u32(address);  // p_paddr: the same kseg0 address
    w.u32(size);     // p_filesz
    w.u32(size);     // p_memsz
    w.u32(pf_read_execute);
    w.u32(page);

    w.at(text_offset);
    w.raw(raw_image.data(), size);

    w.at(layout.symtab_offset);
    symbol(w, 0, 0, 0, 0);
    // Local symbols must precede the global ones; adding another local one changes the info value
    // of .symtab below.
    symbol(w, 0, address, stb_local_stt_section, section_text);
    symbol(w, name_startup, address, stb_global_stt_notype, section_text);
    // The symbol's value is the image's length rather than an address, hence the absolute section.
    symbol(w, name_size, size, stb_global_stt_notype, section_absolute);
    symbol(w, name_start, address, stb_global_stt_notype, section_text);
    // One past the last image byte; the sum fits in 32 bits for every placement layout_error
    // accepts.
    symbol(w, name_end, address + size, stb_global_stt_notype, section_text);

    w.at(layout.strtab_offset);
    w.raw(strtab, strtab_size);
    w.at(layout.shstrtab_offset);
    w.raw(shstrtab, shstrtab_size);

    w.at(layout.section_headers_offset);
    // The all-zero null header; the order of the calls from here on sets the indices used by the
    // symbols, the ELF header and the .symtab link.
    section_header(w, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    section_header(w, name_text, sht_progbits, shf_alloc_execinstr, address, text_offset, size, 0,
                   0, 1, 0);
    // info 2: the index of the first global symbol.
    section_header(w, name_symtab, sht_symtab, 0, 0, layout.symtab_offset,
                   symbol_count * symbol_size, section_strtab, 2, 4, symbol_size);
    section_header(w, name_strtab_section, sht_strtab, 0, 0, layout.strtab_offset, strtab_size, 0,
                   0, 1, 0);
    section_header(w, name_shstrtab, sht_strtab, 0, 0, layout.shstrtab_offset, shstrtab_size, 0,
                   0, 1, 0);
    return file;
}

}  // namespace elf_image
