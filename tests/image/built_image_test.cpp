// The build's own products, read back as bytes: the linked loader, the raw
// image cut from it, the payload joined into it and the image file that
// wraps it. Checks how the pieces meet: startup first, the strings area's
// storage rule, payload_start on a word, the payload up to the image's last
// byte, and the image file's segment equal to the raw image.
#include <gtest/gtest.h>

#include <map>

#include "tests/image/tool_run.hpp"

#ifndef BUILT_LOADER_LINKED
// This one macro decides for all four, so a build that defines BUILT_LOADER_LINKED must define the
// other three as well. The fallback paths are relative to the directory the test runs in.
#define BUILT_LOADER_LINKED "build/loader-linked.elf"
#define BUILT_LOADER_BIN "build/loader.bin"
#define BUILT_LOADER_ELF "build/loader.elf"
#define BUILT_PAYLOAD "build/payload.lzma"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Raw image byte 0 corresponds to link_address, so a linked symbol's offset in loader.bin is its
// value minus this. load_address is the entry point expected in the wrapping file.
constexpr uint32_t link_address = 0x81800000;
constexpr uint32_t load_address = 0x80060000;

// at() checks the index, so a truncated file ends the test with an exception instead of a read
// past the buffer.
uint32_t be16(const Bytes &f, size_t at) { return uint32_t(f.at(at)) << 8 | f.at(at + 1); }
// Bytes 80 06 00 00 give 0x8006 << 16 | 0x0000 = 0x80060000.
uint32_t be32(const Bytes &f, size_t at) { return be16(f, at) << 16 | be16(f, at + 2); }

// Sections and symbols of a 32-bit big-endian ELF file.
struct Elf {
    struct Section {
        uint32_t type, address, offset, size;
    };
    // Keyed by name, so of several entries with the same name the last one read stays.
    std::map<std::string, Section> sections;
    std::map<std::string, uint32_t> symbols;
};

std::string c_string(const Bytes &f, size_t at) {
    std::string s;
    while (f.at(at) != 0) s += char(f.at(at++));
    return s;
}

// Works in two passes over the section headers: the first records every section by name, the
// second collects the symbols of each symbol table.
Elf read_elf(const Bytes &f) {
    Elf elf;
    const uint32_t shoff = be32(f, 32), shentsize = be16(f, 46), shnum = be16(f, 48), shstrndx = be16(f, 50);
    auto header = [&](uint32_t i) { return shoff + i * shentsize; };
    // Offset 16 of a section header is the section's place in the file; here that of the table
    // holding the section names.
    const uint32_t names = be32(f, header(shstrndx) + 16);
    std::vector<std::pair<std::string, uint32_t>> headers;
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint32_t h = header(i);
        elf.sections[c_string(f, names + be32(f, h))] = {be32(f, h + 4), be32(f, h + 12), be32(f, h + 16),
                                                        be32(f, h + 20)};
    }
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint32_t h = header(i);
        if (be32(f, h + 4) != 2) continue;  // symbol tables only
        // A symbol table's link field, at offset 24, is the index of its own string table, which
        // is not the one used for section names.
        const uint32_t strings = be32(f, header(be32(f, h + 24)) + 16);
        // A symbol entry takes 16 bytes, with the name offset first and the value at 4. Name
        // offset 0 means a nameless symbol, which is skipped.
        for (uint32_t at = be32(f, h + 16); at < be32(f, h + 16) + be32(f, h + 20); at += 16)
            if (be32(f, at) != 0) elf.symbols[c_string(f, strings + be32(f, at))] = be32(f, at + 4);
    }
    return elf;
}

class BuiltImage : public ::testing::Test {
protected:
    // The files are read once for the whole suite and shared by its tests; TearDownTestSuite frees
    // them.
    static void SetUpTestSuite() {
        linked_ = new Elf(read_elf(tool_run::read_bytes(BUILT_LOADER_LINKED)));
        raw_ = new Bytes(tool_run::read_bytes(BUILT_LOADER_BIN));
        payload_ = new Bytes(tool_run::read_bytes(BUILT_PAYLOAD));
    }
    static void TearDownTestSuite() {
        delete linked_;
        delete raw_;
        delete payload_;
    }
    static uint32_t symbol(const std::string &name) {
        // The check is not fatal: an unknown name fails the test but still yields 0, and the
        // caller goes on with that.
        EXPECT_EQ(linked_->symbols.count(name), 1u) << name;
        return linked_->symbols[name];
    }
    static Elf *linked_;
    static Bytes *raw_;
    static Bytes *payload_;
};
Elf *BuiltImage::linked_;
Bytes *BuiltImage::raw_;
Bytes *BuiltImage::payload_;

TEST_F(BuiltImage, StartupFirstThenStringsThenPayloadToTheLastByte) {
    ASSERT_FALSE(raw_->empty());
    // An LZMA-alone header takes 13 bytes, so a payload of that size or less would hold no data.
    ASSERT_GT(payload_->size(), 13u);
    EXPECT_EQ(symbol("startup"), link_address);
    const Elf::Section text = linked_->sections.at(".text");
    EXPECT_EQ(text.address, link_address);
    EXPECT_EQ(text.size % 4, 0u) << "whole instructions";

    const uint32_t payload_start = symbol("payload_start");
    const uint32_t image_end = symbol("image_end");
    EXPECT_EQ(payload_start % 4, 0u);
    EXPECT_EQ(image_end - payload_start, payload_->size());
    EXPECT_EQ(image_end - link_address, raw_->size()) << "nothing follows the payload";
    const size_t offset = payload_start - link_address;
    // Fatal because the comparison below reads payload_->size() bytes from offset on.
    ASSERT_LE(offset + payload_->size(), raw_->size());
    EXPECT_TRUE(std::equal(payload_->begin(), payload_->end(), raw_->begin() + offset));
}

// Each string: its characters, a NUL, zero bytes up to the next 4-byte
// boundary; the area runs from the last instruction to payload_start.
TEST_F(BuiltImage, StringsArea) {
    const Elf::Section text = linked_->sections.at(".text");
    // Turned from an address into an offset in the raw image, as the loop below indexes raw_
    // directly.
    const uint32_t strings_start = text.address + text.size - link_address;
    const uint32_t strings_end = symbol("payload_start") - link_address;
    ASSERT_LE(strings_end, raw_->size());
    ASSERT_LE(strings_start, strings_end);
    EXPECT_EQ((strings_end - strings_start) % 4, 0u);
    std::vector<std::string> strings;
    // The body advances at. For "done!\n" starting on a word, the characters take offsets 0 to 5
    // and the NUL 6; one padding byte at 7 follows, and the next string starts at 8.
    for (uint32_t at = strings_start; at < strings_end;) {
        std::string s;
        while (at < strings_end && (*raw_)[at] != 0) s += char((*raw_)[at++]);
        ASSERT_LT(at, strings_end) << "a string without its NUL at the end of the area";
        ++at;
        for (; at % 4 != 0; ++at) ASSERT_EQ((*raw_)[at], 0) << "padding after \"" << s << "\"";
        // A word of four zero bytes passes as an empty string.
        strings.push_back(s);
    }
    for (const char *expected :
         {"fatal error in lp_Print!", "\n\nQuorvel kernel loader for AR7XXX/AR9XXX\n",
          "Incorrect LZMA stream properties!\n", "\nSystem halted!\n", "Decompressing kernel... ", "done!\n",
          "failed, ", "data error!\n", "Starting kernel at %08x...\n\n"})
        EXPECT_EQ(std::count(strings.begin(), strings.end(), expected), 1) << expected;
}

TEST_F(BuiltImage, ImageFileWrapsTheRawImage) {
    const Bytes file = tool_run::read_bytes(BUILT_LOADER_ELF);
    // Fatal, since the header reads and the comparison below need the file to reach past the raw
    // image.
    ASSERT_GT(file.size(), 0x1000 + raw_->size());
    EXPECT_EQ(be32(file, 24), load_address);           // e_entry
    EXPECT_EQ(be32(file, 52 + 4), 0x1000u);            // p_offset
    EXPECT_EQ(be32(file, 52 + 16), raw_->size());      // p_filesz
    EXPECT_TRUE(std::equal(raw_->begin(), raw_->end(), file.begin() + 0x1000));
    const Elf wrapper = read_elf(file);
    // Only the distance between the two symbols is checked here, not where they lie.
    EXPECT_EQ(wrapper.symbols.at("_binary_loader_bin_end") - wrapper.symbols.at("_binary_loader_bin_start"),
              raw_->size());
}

}  // namespace
