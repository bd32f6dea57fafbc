// Test-side LZMA encoder: a range encoder and the LZMA symbol coder, with the
// same probability model as the decoder, driven symbol by symbol. Tests use it
// to write streams that an ordinary compressor never writes (an end-of-stream
// marker first, a match reaching before the first byte, a stream cut exactly
// one byte short of its final normalisation) and to know, for every symbol,
// how many input bytes the decoder needs to decode it.
#pragma once
#include <stdint.h>

#include <array>
#include <vector>

namespace lzma_test {

using bytes = std::vector<uint8_t>;

// lc, lp, pb and the properties byte lc + 9 lp + 45 pb that carries them.
struct lzma_params {
    unsigned lc = 3;
    unsigned lp = 0;
    unsigned pb = 2;

    uint8_t properties_byte() const { return uint8_t(lc + 9 * lp + 45 * pb); }
};

// LZMA's range encoder: 64-bit low with a carry-propagating byte cache,
// 32-bit range, 11-bit probabilities.
class range_encoder {
public:
    void encode_bit(uint16_t &prob, unsigned bit);
    void encode_direct_bits(uint32_t value, unsigned count);
    // The usual flush: five shifts of low, after which the stream holds
    // exactly the bytes a decoder takes (its five start bytes plus one per
    // normalisation, the final one included).
    void flush();

    const bytes &output() const { return out_; }
    // Shifts so far: after the five start bytes, the decoder takes one byte
    // per shift, so 5 + shifts() is what it needs for the bits coded so far
    // including its final normalisation after the last of them.
    uint64_t shifts() const { return shifts_; }

private:
    void shift_low();

    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    uint64_t cache_size_ = 1;
    uint64_t shifts_ = 0;
    bytes out_;
};

// One LZMA stream, written symbol by symbol. Distances count from 1: the byte
// written last is at distance 1. The encoder keeps the output the symbols
// stand for (the literal contexts and the matched-literal coding need it); a
// symbol that reaches before the first byte is still coded exactly as asked,
// and makes expected() meaningless from there on (valid() turns false).
class symbol_encoder {
public:
    explicit symbol_encoder(lzma_params params = {});

    void literal(uint8_t byte);
    void literals(const bytes &data);
    // A match with a newly coded distance, length 2..273.
    void match(uint32_t distance, uint32_t length);
    // A long repeat of rep0..rep3 (index 0..3), length 2..273.
    void rep(unsigned index, uint32_t length);
    // One byte at rep0.
    void short_rep();
    // A match whose coded distance is all ones; encoders write length 2.
    void end_marker(uint32_t length = 2);

    // Flushes the range encoder and returns the stream. extra > 0 appends
    // that many bytes of value fill after the flush; extra < 0 drops that
    // many bytes from its end.
    bytes finish(int extra = 0, uint8_t fill = 0);

    // The output the symbols so far stand for.
    const bytes &expected() const { return out_; }
    bool valid() const { return valid_; }
    // Input bytes the decoder needs for every symbol so far, the final
    // normalisation after the last one included.
    uint64_t input_needed() const { return 5 + rc_.shifts(); }
    // Whether the final normalisation after the last symbol takes a byte.
    bool final_normalisation_takes_byte() const { return last_bit_shifted_; }
    const lzma_params &params() const { return params_; }
    // rep0..rep3 as distances from 1.
    uint32_t rep_distance(unsigned index) const { return reps_[index] + 1; }

private:
    struct length_coder {
        uint16_t choice = 1024;
        uint16_t choice2 = 1024;
        std::array<std::array<uint16_t, 8>, 16> low;
        std::array<std::array<uint16_t, 8>, 16> mid;
        std::array<uint16_t, 256> high;
        length_coder();
    };

    void bit(uint16_t &prob, unsigned value);
    void bit_tree(uint16_t *probs, unsigned count, uint32_t value);
    void reverse_bit_tree(uint16_t *probs, unsigned count, uint32_t value, int offset = 0);
    void encode_length(length_coder &coder, uint32_t length, unsigned pos_state);
    void encode_distance(uint32_t dist0, uint32_t length);
    void copy_match(uint32_t distance, uint32_t length);
    unsigned pos_state() const { return unsigned(out_.size()) & ((1u << params_.pb) - 1); }

    lzma_params params_;
    range_encoder rc_;
    bool last_bit_shifted_ = false;
    unsigned state_ = 0;
    std::array<uint32_t, 4> reps_{};  // zero-based: 0 is distance 1
    bytes out_;
    bool valid_ = true;

    std::vector<uint16_t> literal_probs_;
    std::array<uint16_t, 12 * 16> is_match_;
    std::array<uint16_t, 12> is_rep_, is_rep_g0_, is_rep_g1_, is_rep_g2_;
    std::array<uint16_t, 12 * 16> is_rep0_long_;
    std::array<std::array<uint16_t, 64>, 4> pos_slot_;
    std::array<uint16_t, 114> spec_pos_;
    std::array<uint16_t, 16> align_;
    length_coder len_coder_, rep_len_coder_;
};

// Compresses data with symbol_encoder: a greedy parse that uses the four
// repeat distances, short repeats, new matches and literals, so that every
// kind of symbol occurs in ordinary data. For parameters that liblzma does
// not take (lc + lp above 4) and for tests that need symbol boundaries.
// symbol_ends, when given, receives for each symbol the count of output
// bytes after it and the input bytes the decoder needs up to it.
struct symbol_end {
    uint64_t output_end;
    uint64_t input_needed;
};
bytes greedy_compress(const bytes &data, lzma_params params, bool end_marker,
                      std::vector<symbol_end> *symbol_ends = nullptr);

}  // namespace lzma_test
