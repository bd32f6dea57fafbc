// Truncated and damaged streams, built with AddressSanitizer and
// UndefinedBehaviorSanitizer: every prefix of small streams and thousands of
// bit flips. Input, output and workspace are exact-size heap blocks (so any
// access outside them is reported) and, in a second run, buffers that end at
// inaccessible pages. Every result must be one the contract allows, and agree
// with liblzma wherever the two must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lzma/LzmaDecode.hpp"
#include "tests/lzma/symbol_encoder.hpp"
#include "tests/lzma/test_support.hpp"

namespace {

using namespace lzma_test;

constexpr uint8_t out_fill = 0xA5;

// One call with input, output and workspace each in a heap block of exactly
// its size, the workspace full of garbage.
decode_result decode_exact(const bytes &stream, lzma_params params, uint32_t out_size) {
    decode_result r;
    bytes in(stream);
    std::vector<CProb> workspace(LzmaGetNumProbs(params.lc, params.lp), 0xC3C3C3C3);
    r.output.assign(out_size, out_fill);
    CLzmaDecoderState state{{params.lc, params.lp, params.pb}, workspace.data()};
    r.status = LzmaDecode(&state, in.data(), uint32_t(in.size()), &r.consumed, r.output.data(), out_size,
                          &r.produced);
    return r;
}

struct sample_stream {
    std::string name;
    lzma_params params;
    bytes data;
    bytes stream;
    uint32_t out_size;  // past the data when the stream ends in a marker
    bool liblzma_comparable;
};

std::vector<sample_stream> sample_streams() {
    std::vector<sample_stream> s;
    bytes mix = mixed_bytes(6000, 21);
    bytes text = text_bytes(5000, 22);
    bytes mips = mips_binary("ld.so.1", 6000);
    if (mips.empty())
        mips = mix;
    s.push_back({"liblzma_3_0_2", {3, 0, 2}, mix, liblzma_compress(mix, {3, 0, 2}, false), 6000, true});
    s.push_back({"liblzma_1_2_2_marker", {1, 2, 2}, mips, liblzma_compress(mips, {1, 2, 2}, true),
                 uint32_t(mips.size() + 200), true});
    s.push_back({"greedy_0_0_0", {0, 0, 0}, text, greedy_compress(text, {0, 0, 0}, false), 5000, true});
    s.push_back({"greedy_4_2_1_marker", {4, 2, 1}, mix, greedy_compress(mix, {4, 2, 1}, true), 6100, false});
    return s;
}

const std::vector<sample_stream> &streams() {
    static const std::vector<sample_stream> s = sample_streams();
    return s;
}

// What every call must meet, whatever the input.
void check_contract(const decode_result &r, const bytes &stream, uint32_t out_size) {
    ASSERT_TRUE(r.status == LZMA_RESULT_OK || r.status == LZMA_RESULT_DATA_ERROR) << r.status;
    ASSERT_LE(r.consumed, stream.size());
    ASSERT_LE(r.produced, out_size);
    // Nothing is written past the bytes produced.
    ASSERT_TRUE(std::all_of(r.output.begin() + r.produced, r.output.end(), [](uint8_t b) { return b == out_fill; }));
    if (r.status == LZMA_RESULT_OK) {
        ASSERT_GE(r.consumed, 5u);
    }
}

// Where liblzma decodes the stream to out_size bytes, the decoder must give
// the same bytes: with success, or with a data error after every byte was
// written when its final normalisation found the input used up (liblzma
// does not take that byte). The decoder may succeed where liblzma refuses:
// an end-of-stream marker before the output size, trailing bytes that
// liblzma's end checks reject.
void check_against_liblzma(const decode_result &r, const bytes &stream, const sample_stream &s) {
    liblzma_result ref = liblzma_decode(stream.data(), stream.size(), s.params, s.out_size);
    // Up to where liblzma stops, for whatever reason, both decode the same
    // symbols: a marker, a distance past the bytes written or input used up
    // stop both at the same byte, and liblzma's end checks come last.
    ASSERT_GE(r.produced, ref.output.size());
    ASSERT_TRUE(std::equal(ref.output.begin(), ref.output.end(), r.output.begin())) << "output differs from liblzma's";
    if (!ref.ok)
        return;
    ASSERT_EQ(ref.output.size(), s.out_size);
    ASSERT_EQ(r.produced, s.out_size);
    ASSERT_TRUE(std::equal(ref.output.begin(), ref.output.end(), r.output.begin())) << "output differs from liblzma's";
    if (r.status != LZMA_RESULT_OK) {
        ASSERT_EQ(r.consumed, stream.size()) << "a data error where liblzma decodes";
    }
}

class damaged_test : public testing::TestWithParam<size_t> {
protected:
    const sample_stream &sample() const { return streams()[GetParam()]; }
};

TEST_P(damaged_test, the_whole_stream_decodes) {
    const sample_stream &s = sample();
    decode_result r = decode_exact(s.stream, s.params, s.out_size);
    ASSERT_EQ(r.status, LZMA_RESULT_OK);
    EXPECT_EQ(r.consumed, s.stream.size());
    EXPECT_EQ(r.produced, s.data.size());
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), r.output.begin()));
}

// Every prefix short of the whole is a data error (the decoder needs every
// byte of these streams), writes only bytes of the original, and decodes no
// less than a shorter prefix did. liblzma refuses every prefix too.
TEST_P(damaged_test, every_truncation_is_a_data_error) {
    const sample_stream &s = sample();
    uint32_t last_produced = 0;
    for (size_t len = 0; len < s.stream.size(); len++) {
        SCOPED_TRACE("prefix of " + std::to_string(len) + " bytes");
        bytes prefix(s.stream.begin(), s.stream.begin() + ptrdiff_t(len));
        decode_result r = decode_exact(prefix, s.params, s.out_size);
        check_contract(r, prefix, s.out_size);
        ASSERT_EQ(r.status, LZMA_RESULT_DATA_ERROR);
        ASSERT_TRUE(std::equal(r.output.begin(), r.output.begin() + r.produced, s.data.begin()));
        ASSERT_GE(r.produced, last_produced);
        last_produced = r.produced;
        if (len % 8 == 0) {
            decode_result g = decode_guarded(prefix, s.params.properties_byte(), s.out_size, out_fill);
            ASSERT_EQ(g.status, r.status);
            ASSERT_EQ(g.produced, r.produced);
        }
        if (s.liblzma_comparable) {
            ASSERT_FALSE(liblzma_decode(prefix.data(), prefix.size(), s.params, s.out_size).ok);
            check_against_liblzma(r, prefix, s);
        }
    }
}

void check_damaged(const sample_stream &s, const bytes &damaged, bool guarded_too) {
    decode_result r = decode_exact(damaged, s.params, s.out_size);
    check_contract(r, damaged, s.out_size);
    if (guarded_too) {
        decode_result g = decode_guarded(damaged, s.params.properties_byte(), s.out_size, out_fill);
        ASSERT_EQ(g.status, r.status);
        ASSERT_EQ(g.consumed, r.consumed);
        ASSERT_EQ(g.produced, r.produced);
        ASSERT_TRUE(g.output == r.output);
    }
    if (s.liblzma_comparable)
        check_against_liblzma(r, damaged, s);
}

TEST_P(damaged_test, every_bit_of_the_first_256_bytes_flipped) {
    const sample_stream &s = sample();
    decode_result intact = decode_exact(s.stream, s.params, s.out_size);
    for (size_t i = 0; i < std::min<size_t>(256, s.stream.size()); i++)
        for (unsigned bit = 0; bit < 8; bit++) {
            SCOPED_TRACE("byte " + std::to_string(i) + " bit " + std::to_string(bit));
            bytes damaged = s.stream;
            damaged[i] ^= uint8_t(1u << bit);
            if (i == 0) {
                // The first byte is never examined.
                decode_result r = decode_exact(damaged, s.params, s.out_size);
                ASSERT_EQ(r.status, intact.status);
                ASSERT_EQ(r.consumed, intact.consumed);
                ASSERT_TRUE(r.output == intact.output);
                continue;
            }
            check_damaged(s, damaged, bit == 0);
        }
}

TEST_P(damaged_test, random_damage) {
    const sample_stream &s = sample();
    std::mt19937 rng(uint32_t(1000 + GetParam()));
    for (int round = 0; round < 1500; round++) {
        bytes damaged = s.stream;
        unsigned kind = rng() % 4;
        if (kind == 3) {
            // A run of random bytes somewhere.
            size_t at = rng() % damaged.size();
            size_t n = std::min<size_t>(1 + rng() % 16, damaged.size() - at);
            for (size_t k = 0; k < n; k++)
                damaged[at + k] = uint8_t(rng());
        } else {
            for (unsigned k = 0; k <= kind; k++)
                damaged[1 + rng() % (damaged.size() - 1)] ^= uint8_t(1u << (rng() % 8));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        check_damaged(s, damaged, round % 8 == 0);
    }
}

// The widest literal coder (lc 8, lp 4: a 12 MiB workspace), fewer cases.
TEST(damaged_widest, truncations_and_bit_flips) {
    sample_stream s{"8_4_4", {8, 4, 4}, text_bytes(3000, 5), {}, 3050, false};
    s.stream = greedy_compress(s.data, s.params, true);
    decode_result whole = decode_exact(s.stream, s.params, s.out_size);
    ASSERT_EQ(whole.status, LZMA_RESULT_OK);
    ASSERT_EQ(whole.produced, s.data.size());
    ASSERT_TRUE(std::equal(s.data.begin(), s.data.end(), whole.output.begin()));
    for (size_t len = 0; len < s.stream.size(); len += 1 + len / 4) {
        bytes prefix(s.stream.begin(), s.stream.begin() + ptrdiff_t(len));
        decode_result r = decode_exact(prefix, s.params, s.out_size);
        check_contract(r, prefix, s.out_size);
        ASSERT_EQ(r.status, LZMA_RESULT_DATA_ERROR) << len;
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 24; round++) {
        bytes damaged = s.stream;
        damaged[1 + rng() % (damaged.size() - 1)] ^= uint8_t(1u << (rng() % 8));
        check_damaged(s, damaged, round % 4 == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(streams, damaged_test, testing::Range(size_t(0), streams().size()),
                         [](const auto &info) { return streams()[info.param].name; });

}  // namespace
