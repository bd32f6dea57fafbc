// The payload: the kernel image compressed as one LZMA-alone stream.
//
// Stream layout, fields little-endian: byte 0 the properties byte
// lc + 9*lp + 45*pb; bytes 1-4 the dictionary size; bytes 5-12 the kernel
// image's exact length (never the all-ones "size unknown" value); then the
// range coder's whole output, with or without an end-of-stream marker.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "start/memory_map.hpp"

namespace payload {

constexpr uint32_t header_size = 13;
// The kernel is decompressed from kernel_load_address up to at most the
// running loader at loader_link_address: 24,772,608 bytes.
constexpr uint32_t kernel_image_size_limit = memory_map::kernel_image_size_limit;
// The loader refuses a properties byte of this value or more.
constexpr uint32_t properties_limit = 225;

struct Settings {
    uint32_t lc = 1;  // literal context bits
    uint32_t lp = 2;  // literal position bits
    uint32_t pb = 2;  // position bits
    uint32_t dictionary_size = 8u << 20;
    uint32_t preset = 6;   // liblzma preset 0-9: match finder, mode and effort
    bool extreme = false;  // liblzma's extreme variant of the preset
    bool end_marker = false;  // end the data with an end-of-stream marker
};

// The properties byte the settings give, lc + 9*lp + 45*pb (may be 225+).
uint64_t properties_byte(const Settings &settings);

// Why the settings cannot make a stream, or "" when they can: a properties
// byte of 225 or more, values outside the format's ranges, and what the
// encoder (liblzma's LZMA1) does not support (lc + lp above 4, dictionaries
// outside 4 KiB to 1.5 GiB, presets above 9).
std::string settings_error(const Settings &settings);

// The dictionary size the header declares: the smallest 2^n or 2^n + 2^(n-1)
// at or above the dictionary used, the form that standard LZMA-alone tools
// recognise (8 MiB stays 8 MiB).
uint32_t declared_dictionary_size(uint32_t dictionary_size);

struct EncodeResult {
    std::vector<uint8_t> stream;
    std::string error;  // "" on success
};

// Compresses kernel (1 to kernel_image_size_limit bytes; settings_error "")
// into the whole stream, header included.
EncodeResult encode(std::span<const uint8_t> kernel, const Settings &settings);

// Decodes stream with the loader's own decoder, as the loader does, and
// compares the result with kernel. Returns "" when they match, otherwise why
// not.
std::string check(std::span<const uint8_t> stream, std::span<const uint8_t> kernel);

}  // namespace payload
