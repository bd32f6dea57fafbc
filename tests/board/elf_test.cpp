// The board's ELF reader on well-formed and malformed files (built with
// AddressSanitizer and UndefinedBehaviorSanitizer: no read past the file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/elf.hpp"

namespace {

using bytes = std::vector<uint8_t>;

// Stores the high byte first, as the big-endian file needs whatever the host's byte order:
// put16(f, 18, 8) leaves 00 08. The vector must already reach past at + 1, since indexing does not
// grow it.
void put16(bytes &f, size_t at, uint32_t v) {
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
}
void put32(bytes &f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        f[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Header, two program headers (a PT_LOAD and a PT_NOTE), 16 file bytes.
bytes good_file() {
    // 132 bytes in all: the ELF header at 0, program headers at 52 and 84, segment data from 116.
    // Fields not set below stay zero.
    bytes f(52 + 2 * 32 + 16, 0);
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 2, f[6] = 1;
    put16(f, 16, 2);
    put16(f, 18, 8);
    put32(f, 20, 1);
    put32(f, 24, 0x80060000);
    put32(f, 28, 52);
    put16(f, 40, 52);
    put16(f, 42, 32);
    put16(f, 44, 2);
    put32(f, 52, 1);  // PT_LOAD
    put32(f, 56, 116);
    put32(f, 60, 0x80060000);
    // 116 + 16 = 132, so the segment ends exactly at the end of the file and one byte more must be
    // refused.
    put32(f, 68, 16);
    put32(f, 72, 64);
    put32(f, 84, 4);  // PT_NOTE: not loaded
    put32(f, 88, 0);
    // A size no file could hold: parsing succeeds only if bounds are not applied to headers of
    // other types.
    put32(f, 100, 0xFFFFFFFF);
    return f;
}

TEST(BoardElf, ReadsTheLoadableSegments) {
    board::elf_image image;
    std::string error;
    ASSERT_TRUE(board::parse_elf(good_file(), &image, &error)) << error;
    EXPECT_EQ(image.entry, 0x80060000u);
    ASSERT_EQ(image.segments.size(), 1u);
    EXPECT_EQ(image.segments[0].address, 0x80060000u);
    EXPECT_EQ(image.segments[0].file_offset, 116u);
    EXPECT_EQ(image.segments[0].file_size, 16u);
    EXPECT_EQ(image.segments[0].memory_size, 64u);
}

TEST(BoardElf, RefusesMalformedFilesWithAClearMessage) {
    struct mutation {
        const char *what;
        size_t at;      // byte offset, or SIZE_MAX to truncate the file to value bytes
        uint32_t value;
        int width;      // 1, 2 or 4 bytes
        const char *message;
    };
    // Each row breaks one field of the good file. The wrap rows catch 32-bit sums: 0xFFFFFFF0 + 2
    // * 32 would come to 48 and 0xFFFFFFF8 + 16 to 8, both inside the file. In the address space
    // row, 0x80060000 + 0x80000000 passes 2^32.
    const mutation cases[] = {
        {"empty", SIZE_MAX, 0, 0, "shorter than an ELF header"},
        {"truncated header", SIZE_MAX, 51, 0, "shorter than an ELF header"},
        {"magic", 1, 'e', 1, "bad magic"},
        {"64-bit", 4, 2, 1, "not a 32-bit"},
        {"little-endian", 5, 1, 1, "not a big-endian"},
        {"relocatable", 16, 1, 2, "not an ELF executable"},
        {"x86", 18, 3, 2, "not a MIPS"},
        {"no program headers", 44, 0, 2, "no program headers"},
        {"small program header", 42, 16, 2, "below 32"},
        {"program headers past the end", 28, 100, 4, "run past the end of the file"},
        {"huge program header count", 44, 0xFFFF, 2, "run past the end of the file"},
        {"program header offset wraps", 28, 0xFFFFFFF0, 4, "run past the end of the file"},
        {"segment past the end", 68, 17, 4, "run past the end of the file"},
        {"segment offset wraps", 56, 0xFFFFFFF8, 4, "run past the end of the file"},
        {"file size above memory size", 72, 8, 4, "exceeds memory size"},
        {"segment wraps the address space", 72, 0x80000000, 4, "wraps around"},
        {"no loadable segment", 52, 6, 4, "no loadable segment"},
    };
    for (const mutation &m : cases) {
        SCOPED_TRACE(m.what);
        bytes f = good_file();
        // Tested before the widths, because SIZE_MAX is a marker and not an offset that can be
        // indexed.
        if (m.at == SIZE_MAX)
            f.resize(m.value);
        else if (m.width == 1)
            f[m.at] = uint8_t(m.value);
        else if (m.width == 2)
            put16(f, m.at, m.value);
        else
            put32(f, m.at, m.value);
        board::elf_image image;
        std::string error;
        EXPECT_FALSE(board::parse_elf(f, &image, &error));
        // Matching the message shows that the intended check refused the file, not another one
        // that happened to fail first.
        EXPECT_NE(error.find(m.message), std::string::npos) << error;
    }
}

TEST(BoardElf, AnEmptySegmentIsSkippedNotRefused) {
    bytes f = good_file();
    put32(f, 84, 1);  // the second header becomes an empty PT_LOAD
    // Replaces the note's 0xFFFFFFFF, which would run past the file in a loadable segment. The
    // memory size at 104 is already zero, so both sizes are now zero.
    put32(f, 100, 0);
    board::elf_image image;
    std::string error;
    ASSERT_TRUE(board::parse_elf(f, &image, &error)) << error;
    EXPECT_EQ(image.segments.size(), 1u);
}

}  // namespace
