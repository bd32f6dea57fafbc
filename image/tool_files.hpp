// File handling shared by the image tools: whole-file reads, outputs that
// appear complete or not at all, and their numeric arguments.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tool_files {

// Reads the whole file at path. A file larger than limit bytes is not read:
// its size is returned in too_large_size and the result is empty. On any
// other failure error says why (in the system's words, without the path).
struct ReadResult {
    std::vector<uint8_t> bytes;
    std::optional<uint64_t> too_large_size;
    std::string error;
};
ReadResult read_file(const std::string &path, uint64_t limit);

// Writes bytes to path through a temporary file in the same directory that
// is renamed over path at the end, so path either receives the whole content
// or is left as it was; the temporary file never survives a failure.
// Returns "" on success, otherwise why it failed.
std::string write_file(const std::string &path, std::span<const uint8_t> bytes);

// Reads a whole command-line number, decimal or 0x-prefixed, that fits in
// 32 bits; refuses signs, trailing characters and anything larger.
bool parse_number(const char *text, uint32_t &value);

}  // namespace tool_files
