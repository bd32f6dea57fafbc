// File handling shared by the image tools: whole-file reads, and outputs that
// appear complete or not at all.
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

}  // namespace tool_files
