// The image file as mkelf writes it, read back field by field from the
// file's bytes; the load-address rule with its exact boundaries; the
// refusals; and what binutils makes of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "image/elf_image.hpp"
#include "tests/image/tool_run.hpp"

namespace {

using tool_run::ScratchDir;

uint32_t be16(const std::vector<uint8_t> &f, size_t at) { return uint32_t(f.at(at)) << 8 | f.at(at + 1); }
uint32_t be32(const std::vector<uint8_t> &f, size_t at) { return be16(f, at) << 16 | be16(f, at + 2); }

bool all_zero(const std::vector<uint8_t> &f, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (f.at(i) != 0) return false;
    return true;
}

std::vector<uint8_t> raw_image(size_t size) {
    // No zero bytes, so a gap filled from the image would show.
    std::vector<uint8_t> raw(size);
    for (size_t i = 0; i < size; ++i) raw[i] = uint8_t(0x80 | (i * 7 + i / 251));
    return raw;
}

// One layout, with the offsets worked out by hand from the length.
struct LayoutCase {
    const char *name;
    uint32_t image_size;
    uint32_t load_address;
    uint32_t symtab, strtab, shstrtab, shoff, file_size;
};

class ElfLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ElfLayout, FieldsFollowFromLengthAndLoadAddress) {
    const LayoutCase &c = GetParam();
    ScratchDir dir;
    const std::vector<uint8_t> raw = raw_image(c.image_size);
    tool_run::write_bytes(dir / "loader.bin", raw);
    char load[16];
    std::snprintf(load, sizeof load, "0x%08X", c.load_address);
    const auto run = tool_run::run({tool_run::tool("mkelf"), "--load", load, dir / "loader.bin",
                                    dir / "loader.elf"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<uint8_t> f = tool_run::read_bytes(dir / "loader.elf");
    const uint32_t L = c.image_size, A = c.load_address;
    ASSERT_EQ(f.size(), c.file_size);

    // ELF header.
    const std::vector<uint8_t> ident = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 16), ident);
    EXPECT_EQ(be16(f, 16), 2u);   // e_type: executable
    EXPECT_EQ(be16(f, 18), 8u);   // e_machine: MIPS
    EXPECT_EQ(be32(f, 20), 1u);   // e_version
    EXPECT_EQ(be32(f, 24), A);    // e_entry
    EXPECT_EQ(be32(f, 28), 52u);  // e_phoff
    EXPECT_EQ(be32(f, 32), c.shoff);
    EXPECT_EQ(be32(f, 36), 0u);   // e_flags
    EXPECT_EQ(be16(f, 40), 52u);  // e_ehsize
    EXPECT_EQ(be16(f, 42), 32u);  // e_phentsize
    EXPECT_EQ(be16(f, 44), 1u);   // e_phnum
    EXPECT_EQ(be16(f, 46), 40u);  // e_shentsize
    EXPECT_EQ(be16(f, 48), 5u);   // e_shnum
    EXPECT_EQ(be16(f, 50), 4u);   // e_shstrndx

    // Program header.
    const std::vector<uint32_t> phdr = {1, 0x1000, A, A, L, L, 5, 0x1000};
    for (size_t i = 0; i < phdr.size(); ++i) EXPECT_EQ(be32(f, 52 + 4 * i), phdr[i]) << "field " << i;
    EXPECT_TRUE(all_zero(f, 84, 0x1000));

    // .text is the raw image, unchanged; zero bytes up to .symtab.
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), f.begin() + 0x1000));
    EXPECT_EQ(c.symtab - (0x1000 + L), (4 - (0x1000 + L) % 4) % 4);
    EXPECT_TRUE(all_zero(f, 0x1000 + L, c.symtab));

    // Symbols: name, value, size, info, visibility, section.
    const uint32_t symbols[6][6] = {
        {0, 0, 0, 0x00, 0, 0},           {0, A, 0, 0x03, 0, 1},
        {1, A, 0, 0x10, 0, 1},           {9, L, 0, 0x10, 0, 0xFFF1},
        {33, A, 0, 0x10, 0, 1},          {58, A + L, 0, 0x10, 0, 1},
    };
    for (int i = 0; i < 6; ++i) {
        const size_t at = c.symtab + 16 * i;
        EXPECT_EQ(be32(f, at), symbols[i][0]) << "symbol " << i;
        EXPECT_EQ(be32(f, at + 4), symbols[i][1]) << "symbol " << i;
        EXPECT_EQ(be32(f, at + 8), symbols[i][2]) << "symbol " << i;
        EXPECT_EQ(f.at(at + 12), symbols[i][3]) << "symbol " << i;
        EXPECT_EQ(f.at(at + 13), symbols[i][4]) << "symbol " << i;
        EXPECT_EQ(be16(f, at + 14), symbols[i][5]) << "symbol " << i;
    }
    EXPECT_EQ(c.strtab, c.symtab + 96);

    const std::string strtab("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0"
                             "_binary_loader_bin_end\0", 81);
    EXPECT_EQ(std::string(f.begin() + c.strtab, f.begin() + c.strtab + 81), strtab);
    EXPECT_EQ(c.shstrtab, c.strtab + 81);
    const std::string shstrtab("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33);
    EXPECT_EQ(std::string(f.begin() + c.shstrtab, f.begin() + c.shstrtab + 33), shstrtab);
    EXPECT_TRUE(all_zero(f, c.shstrtab + 33, c.shoff));
    EXPECT_LT(c.shoff - (c.shstrtab + 33), 4u);

    // Section headers: name, type, flags, address, offset, size, link, info,
    // alignment, entry size.
    const uint32_t sections[5][10] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 1, 6, A, 0x1000, L, 0, 0, 1, 0},
        {1, 2, 0, 0, c.symtab, 0x60, 3, 2, 4, 16},
        {9, 3, 0, 0, c.strtab, 0x51, 0, 0, 1, 0},
        {17, 3, 0, 0, c.shstrtab, 0x21, 0, 0, 1, 0},
    };
    for (int i = 0; i < 5; ++i)
        for (int field = 0; field < 10; ++field)
            EXPECT_EQ(be32(f, c.shoff + 40 * i + 4 * field), sections[i][field])
                << "section " << i << " field " << field;
    EXPECT_EQ(c.shoff + 200, f.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ElfLayout,
    ::testing::Values(
        // The loader with its 7,046,955-byte payload: one zero byte before
        // .symtab, two before the section headers.
        LayoutCase{"odd_length", 7046955, 0x80060000, 0x6B972C, 0x6B978C, 0x6B97DD, 0x6B9800, 7051464},
        // The image's end is a 4-byte boundary: no zero byte before .symtab.
        LayoutCase{"aligned_end", 7046956, 0x80060000, 0x6B972C, 0x6B978C, 0x6B97DD, 0x6B9800, 7051464},
        LayoutCase{"one_page", 4096, 0x80060000, 0x2000, 0x2060, 0x20B1, 0x20D4, 0x219C},
        // One byte, loaded at the link address: three zero bytes before .symtab.
        LayoutCase{"one_byte_at_link_address", 1, 0x81800000, 0x1004, 0x1064, 0x10B5, 0x10D8, 0x11A0}),
    [](const auto &info) { return std::string(info.param.name); });

// The default load address is the kernel load address.
TEST(Mkelf, DefaultLoadAddressAndReproducible) {
    ScratchDir dir;
    tool_run::write_bytes(dir / "loader.bin", raw_image(5000));
    for (const char *out : {"a.elf", "b.elf"}) {
        const auto run = tool_run::run({tool_run::tool("mkelf"), dir / "loader.bin", dir / out}, dir);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    const auto a = tool_run::read_bytes(dir / "a.elf");
    EXPECT_EQ(a, tool_run::read_bytes(dir / "b.elf"));
    EXPECT_EQ(be32(a, 24), 0x80060000u);
    EXPECT_EQ(be32(a, 52 + 8), 0x80060000u);
}

// binutils reads the file without a complaint and finds one segment and the
// five sections.
TEST(Mkelf, BinutilsReadsItCleanly) {
    for (uint32_t size : {7046955u, 4096u}) {
        ScratchDir dir;
        tool_run::write_bytes(dir / "loader.bin", raw_image(size));
        ASSERT_EQ(tool_run::run({tool_run::tool("mkelf"), dir / "loader.bin", dir / "loader.elf"}, dir)
                      .exit_code, 0);
        const auto readelf = tool_run::run({"mips-linux-gnu-readelf", "-a", "-W", dir / "loader.elf"}, dir);
        EXPECT_EQ(readelf.exit_code, 0);
        EXPECT_EQ(readelf.err, "") << "size " << size;
        EXPECT_NE(readelf.out.find("Number of program headers:         1"), std::string::npos);
        EXPECT_NE(readelf.out.find("Number of section headers:         5"), std::string::npos);
        // Type, offset, virtual and physical address, sizes, flags, alignment.
        const size_t load = readelf.out.find("\n  LOAD ");
        ASSERT_NE(load, std::string::npos) << readelf.out;
        std::istringstream fields(readelf.out.substr(load, readelf.out.find('\n', load + 1) - load));
        std::string type, offset, vaddr, paddr, filesz, memsz, read, execute, align;
        fields >> type >> offset >> vaddr >> paddr >> filesz >> memsz >> read >> execute >> align;
        EXPECT_EQ(offset + " " + vaddr + " " + paddr, "0x001000 0x80060000 0x80060000");
        EXPECT_EQ(std::stoul(filesz, nullptr, 16), size);
        EXPECT_EQ(std::stoul(memsz, nullptr, 16), size);
        EXPECT_EQ(read + " " + execute + " " + align, "R E 0x1000");
        EXPECT_EQ(readelf.out.find("\n  LOAD ", load + 1), std::string::npos) << "one segment only";
        for (const char *name : {"] .text ", "] .symtab ", "] .strtab ", "] .shstrtab "})
            EXPECT_NE(readelf.out.find(name), std::string::npos) << name;
        for (const char *symbol : {" startup", " _binary_loader_bin_size", " _binary_loader_bin_start",
                                   " _binary_loader_bin_end"})
            EXPECT_NE(readelf.out.find(symbol), std::string::npos) << symbol;

        const auto objdump = tool_run::run({"mips-linux-gnu-objdump", "-h", dir / "loader.elf"}, dir);
        EXPECT_EQ(objdump.exit_code, 0);
        EXPECT_EQ(objdump.err, "");
        EXPECT_NE(objdump.out.find("file format elf32-tradbigmips"), std::string::npos);
        // objdump -h lists the allocated section only: .text, loaded at the
        // load address, read-only code.
        EXPECT_NE(objdump.out.find("  0 .text"), std::string::npos) << objdump.out;
        EXPECT_EQ(objdump.out.find("  1 "), std::string::npos) << objdump.out;
        EXPECT_NE(objdump.out.find("CONTENTS, ALLOC, LOAD, READONLY, CODE"), std::string::npos);
    }
}

// Load addresses around each edge of the rule: the image lies at the link
// address itself or wholly outside [link address, BSS end), on a word.
struct LoadCase {
    const char *name;
    uint32_t image_size;
    const char *load;
    const char *refusal;  // nullptr: accepted
};

class MkelfLoadAddress : public ::testing::TestWithParam<LoadCase> {};

TEST_P(MkelfLoadAddress, AcceptsOrRefuses) {
    const LoadCase &c = GetParam();
    ScratchDir dir;
    tool_run::write_bytes(dir / "loader.bin", raw_image(c.image_size));
    const auto run = tool_run::run({tool_run::tool("mkelf"), "--load", c.load, dir / "loader.bin",
                                    dir / "loader.elf"}, dir);
    if (!c.refusal) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto f = tool_run::read_bytes(dir / "loader.elf");
        ASSERT_GE(f.size(), 64u);
        EXPECT_EQ(be32(f, 24), std::stoul(c.load, nullptr, 0));
        return;
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    // Refusals of the load range name the raw image; a malformed address
    // names itself.
    EXPECT_NE(run.err.find(c.refusal == std::string("not a 32-bit number") ? c.load : "loader.bin"),
              std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(dir.names(), std::set<std::string>{"loader.bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, MkelfLoadAddress,
    ::testing::Values(
        // 7,046,955 bytes: BSS end 0x81800000 + 0x6B8740 + 32 = 0x81EB8760.
        LoadCase{"highest_below", 7046955, "0x811478D4", nullptr},
        LoadCase{"next_word_below_overlaps", 7046955, "0x811478D8", "overlaps its own copy"},
        LoadCase{"unaligned", 7046955, "0x811478D5", "not a multiple of 4"},
        LoadCase{"at_link_address", 7046955, "0x81800000", nullptr},
        LoadCase{"one_word_above_link_address", 7046955, "0x81800004", "overlaps its own copy"},
        LoadCase{"last_word_before_bss_end", 7046955, "0x81EB875C", "overlaps its own copy"},
        LoadCase{"at_bss_end", 7046955, "0x81EB8760", nullptr},
        LoadCase{"address_zero", 7046955, "0", nullptr},
        LoadCase{"past_address_space", 7046955, "0xFFFFFFF0", "end of the 32-bit address space"},
        LoadCase{"not_a_number", 7046955, "0x8006zz00", "not a 32-bit number"},
        LoadCase{"over_32_bits", 7046955, "0x100060000", "not a 32-bit number"},
        // 4,096 bytes, a multiple of 32: ends exactly at the link address;
        // BSS end 0x81801020.
        LoadCase{"ends_at_link_address", 4096, "0x817FF000", nullptr},
        LoadCase{"one_word_into_link_address", 4096, "0x817FF004", "overlaps its own copy"},
        LoadCase{"just_below_bss_end", 4096, "0x8180101C", "overlaps its own copy"},
        LoadCase{"at_small_bss_end", 4096, "0x81801020", nullptr},
        // A 4-byte image at the top: its end address must still be a 32-bit value.
        LoadCase{"below_top_of_address_space", 4, "0xFFFFFFF8", nullptr},
        LoadCase{"ends_at_top_of_address_space", 4, "0xFFFFFFFC", "end of the 32-bit address space"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mkelf, RefusesMissingOrEmptyRawImage) {
    ScratchDir dir;
    tool_run::write_bytes(dir / "empty.bin", {});
    struct Case {
        std::string raw;
        const char *refusal;
    } cases[] = {{dir / "empty.bin", "the raw image is empty"},
                 {dir / "missing.bin", "No such file"},
                 {dir / "", "is a directory"}};
    for (const Case &c : cases) {
        const auto run = tool_run::run({tool_run::tool("mkelf"), c.raw, dir / "loader.elf"}, dir);
        EXPECT_EQ(run.exit_code, 1) << c.raw;
        EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.raw), std::string::npos) << run.err;
        EXPECT_EQ(dir.names(), std::set<std::string>{"empty.bin"});
    }
}

// The library agrees with the tool on where the pieces go, and its check
// keeps the 32-bit address space.
TEST(ElfImage, PlanAndLimits) {
    const elf_image::Layout layout = elf_image::plan(7046955, 0x80060000);
    EXPECT_EQ(layout.symtab_offset, 0x6B972Cu);
    EXPECT_EQ(layout.section_headers_offset, 0x6B9800u);
    EXPECT_EQ(layout.file_size, 7051464u);
    EXPECT_EQ(elf_image::layout_error(7046955, 0x80060000), "");
    EXPECT_NE(elf_image::layout_error(0, 0x80060000), "");
    // A copy at the link address must end within the address space.
    // 0x81800000 + 0x7E7FFFE0 + 32 is exactly 2^32.
    EXPECT_EQ(elf_image::layout_error(0x7E7FFFE0, 0x81800000), "");
    EXPECT_NE(elf_image::layout_error(0x7E7FFFE1, 0x81800000), "");
}

}  // namespace
