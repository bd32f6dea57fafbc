// Helpers shared by the decoder's tests and its fuzz target: liblzma as the
// reference encoder and decoder, buffers that end at an inaccessible page,
// the sample data, and one call of the decoder under test.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/lzma/symbol_encoder.hpp"

namespace lzma_test {

// Raw LZMA1 stream from liblzma (no header). With end_marker the stream ends
// in an end-of-stream marker, without it the data simply stop. preset is
// liblzma's 0..9. lc + lp must not exceed 4, liblzma's own limit.
bytes liblzma_compress(const bytes &data, lzma_params params, bool end_marker, uint32_t preset = 6);

// liblzma's raw LZMA1 decoder told the output size (its LZMA1EXT filter),
// accepting an end-of-stream marker right after it, with a dictionary of at
// least out_size bytes so that it limits distances as the decoder under test
// does, by the bytes written so far. The first stream byte is given to
// liblzma as 0 (it refuses anything else there; the decoder under test never
// examines it).
struct liblzma_result {
    bool ok = false;
    bytes output;       // what it produced, also after an error
    size_t consumed = 0;
};
liblzma_result liblzma_decode(const uint8_t *stream, size_t size, lzma_params params, size_t out_size);

// Memory whose last byte is followed by a page that may not be touched, so
// an access one byte past the end faults at once. The page before the region
// is inaccessible too.
class guarded_buffer {
public:
    explicit guarded_buffer(size_t size);
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;
    ~guarded_buffer();

    uint8_t *data() { return data_; }
    size_t size() const { return size_; }

private:
    uint8_t *map_ = nullptr;
    size_t map_size_ = 0;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// One call of LzmaDecode with the properties byte split by
// LzmaDecodeProperties, a fresh workspace of exactly the cells lc and lp call
// for and an output buffer of out_size bytes; input, output and workspace
// each end at a guarded page.
struct decode_result {
    int status = -1;
    uint32_t consumed = 0;
    uint32_t produced = 0;
    bytes output;  // the whole output buffer after the call
};
decode_result decode_guarded(const bytes &stream, uint8_t properties, uint32_t out_size,
                             uint8_t out_fill = 0xA5);

// Sample data, made the same way on every run.
bytes random_bytes(size_t size, uint32_t seed);
bytes text_bytes(size_t size, uint32_t seed);
// A short mix: text, zeros, random bytes, a repeated block.
bytes mixed_bytes(size_t size, uint32_t seed);
// A MIPS binary from the cross toolchain's libraries (big-endian MIPS32),
// at most max_size bytes of it; empty when the file is missing.
bytes mips_binary(const std::string &name, size_t max_size = SIZE_MAX);

}  // namespace lzma_test
