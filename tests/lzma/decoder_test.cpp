// Round trips: data compressed by liblzma, and by the test encoder where
// liblzma does not go (lc + lp above 4), decode to the original bytes with
// every input byte taken, on buffers that end at inaccessible pages. The test
// encoder itself is checked against liblzma's decoder first.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lzma/LzmaDecode.hpp"
#include "tests/lzma/symbol_encoder.hpp"
#include "tests/lzma/test_support.hpp"

namespace {

using namespace lzma_test;

std::string params_name(lzma_params p) {
    return std::to_string(p.lc) + "_" + std::to_string(p.lp) + "_" + std::to_string(p.pb);
}

// ---- the test encoder against liblzma -------------------------------------

// A random but valid symbol sequence: every symbol kind, lengths from all
// three ranges of the length coder and distances from every slot up to what
// has been written.
void random_symbols(symbol_encoder &enc, std::mt19937 &rng, size_t out_target) {
    enc.literal(uint8_t(rng()));
    while (enc.expected().size() < out_target) {
        size_t written = enc.expected().size();
        auto length = [&] {
            switch (rng() % 4) {
            case 0: return 2 + rng() % 8;
            case 1: return 10 + rng() % 8;
            case 2: return 18 + rng() % 256;
            default: return 2 + rng() % 3;
            }
        };
        switch (rng() % 8) {
        case 0:
        case 1:
            enc.literal(uint8_t(rng()));
            break;
        case 2: {
            // A literal right after a match, equal to the byte at rep0 or
            // one bit off it, keeps the matched-literal coding busy.
            uint8_t at_rep0 = enc.expected()[written - std::min<size_t>(enc.rep_distance(0), written)];
            enc.literal(uint8_t(at_rep0 ^ (rng() % 2 ? 0 : 1u << (rng() % 8))));
            break;
        }
        case 3: {
            // A distance from a random slot: a random bit count, then a
            // random value of that many bits.
            unsigned bits = 1 + rng() % 32;
            uint32_t distance = 1 + (uint32_t(rng()) & (bits == 32 ? ~0u : (1u << bits) - 1));
            if (distance > written)
                distance = uint32_t(1 + rng() % written);
            enc.match(distance, uint32_t(length()));
            break;
        }
        case 4:
            enc.match(uint32_t(1 + rng() % std::min<size_t>(written, 64)), uint32_t(length()));
            break;
        case 5:
        case 6:
            enc.rep(rng() % 4, uint32_t(length()));
            break;
        default:
            enc.short_rep();
            break;
        }
    }
}

class symbol_encoder_test : public testing::TestWithParam<lzma_params> {};

TEST_P(symbol_encoder_test, random_symbols_decode_alike_with_liblzma_and_the_decoder) {
    for (bool marker : {false, true}) {
        std::mt19937 rng(GetParam().properties_byte() * 2 + marker);
        symbol_encoder enc(GetParam());
        random_symbols(enc, rng, 300000);
        if (marker)
            enc.end_marker();
        bytes stream = enc.finish();
        ASSERT_TRUE(enc.valid());
        EXPECT_EQ(stream.size(), enc.input_needed());
        liblzma_result ref = liblzma_decode(stream.data(), stream.size(), GetParam(), enc.expected().size());
        ASSERT_TRUE(ref.ok) << "marker " << marker;
        EXPECT_EQ(ref.output, enc.expected());
        EXPECT_EQ(ref.consumed, stream.size());

        decode_result r = decode_guarded(stream, GetParam().properties_byte(),
                                         uint32_t(enc.expected().size() + (marker ? 1000 : 0)));
        ASSERT_EQ(r.status, LZMA_RESULT_OK);
        EXPECT_EQ(r.consumed, stream.size());
        EXPECT_EQ(r.produced, enc.expected().size());
        EXPECT_TRUE(std::equal(enc.expected().begin(), enc.expected().end(), r.output.begin()));
    }
}

TEST_P(symbol_encoder_test, greedy_compression_decodes_alike_with_liblzma) {
    bytes data = mixed_bytes(200000, 7);
    bytes stream = greedy_compress(data, GetParam(), false);
    liblzma_result ref = liblzma_decode(stream.data(), stream.size(), GetParam(), data.size());
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(ref.output, data);
}

INSTANTIATE_TEST_SUITE_P(params, symbol_encoder_test,
                         testing::Values(lzma_params{0, 0, 0}, lzma_params{3, 0, 2}, lzma_params{1, 2, 2},
                                         lzma_params{0, 4, 4}, lzma_params{4, 0, 1}, lzma_params{2, 1, 3}),
                         [](const auto &info) { return params_name(info.param); });

// ---- round trips -----------------------------------------------------------

struct round_trip_case {
    std::string name;
    std::function<bytes()> data;
    lzma_params params;
    bool marker;
    // liblzma preset, or -1 for the test encoder's greedy compression
    // (lc + lp above liblzma's limit of 4).
    int preset;
};

std::ostream &operator<<(std::ostream &os, const round_trip_case &c) { return os << c.name; }

const bytes &ld_so() {
    static const bytes data = mips_binary("ld.so.1");
    return data;
}
const bytes &libc() {
    static const bytes data = mips_binary("libc.so.6");
    return data;
}

std::vector<round_trip_case> round_trip_cases() {
    std::vector<round_trip_case> cases;
    const lzma_params small_params[] = {{0, 0, 0}, {3, 0, 2}, {1, 2, 2}, {0, 4, 4}, {4, 0, 0}};
    struct kind {
        std::string name;
        std::function<bytes()> data;
    };
    const kind kinds[] = {
        {"mips", [] { return bytes(ld_so().begin(), ld_so().begin() + std::min<size_t>(ld_so().size(), 65536)); }},
        {"text", [] { return text_bytes(65536, 1); }},
        {"mix", [] { return mixed_bytes(32768, 2); }},
        {"random", [] { return random_bytes(8192, 3); }},
    };
    for (const auto &p : small_params)
        for (const auto &k : kinds)
            for (bool marker : {false, true})
                cases.push_back({k.name + "_" + params_name(p) + (marker ? "_marker" : ""), k.data, p, marker, 6});

    // Sizes from a single byte up.
    for (size_t n : {1, 2, 3, 4, 5, 6, 17, 100, 255, 4097})
        for (bool marker : {false, true})
            cases.push_back({"mix" + std::to_string(n) + (marker ? "_marker" : ""),
                             [n] { return mixed_bytes(n, uint32_t(n)); }, {3, 0, 2}, marker, 6});

    // Large inputs, compressed fast.
    cases.push_back({"libc_1_2_2", [] { return libc(); }, {1, 2, 2}, false, 1});
    cases.push_back({"ld_so_3_0_2_marker", [] { return ld_so(); }, {3, 0, 2}, true, 6});
    cases.push_back({"zeros_3MiB_3_0_2_marker", [] { return bytes(3 << 20, 0); }, {3, 0, 2}, true, 1});
    cases.push_back({"text_1MiB_0_4_4", [] { return text_bytes(1 << 20, 4); }, {0, 4, 4}, false, 1});
    cases.push_back({"random_256KiB_1_2_2", [] { return random_bytes(256 << 10, 5); }, {1, 2, 2}, false, 1});

    // lc + lp above 4: the test encoder compresses.
    const lzma_params wide_params[] = {{8, 4, 4}, {8, 0, 0}, {4, 4, 2}, {5, 3, 0}};
    for (const auto &p : wide_params)
        for (bool marker : {false, true}) {
            cases.push_back({"mips_" + params_name(p) + (marker ? "_marker" : ""),
                             [] { return bytes(ld_so().begin(), ld_so().begin() + std::min<size_t>(ld_so().size(), 100000)); },
                             p, marker, -1});
            cases.push_back({"mix_" + params_name(p) + (marker ? "_marker" : ""),
                             [] { return mixed_bytes(60000, 9); }, p, marker, -1});
        }
    cases.push_back({"libc_8_4_4", [] { return libc(); }, {8, 4, 4}, false, -1});
    return cases;
}

class round_trip_test : public testing::TestWithParam<round_trip_case> {};

TEST_P(round_trip_test, decodes_to_the_original_taking_every_byte) {
    const round_trip_case &c = GetParam();
    bytes data = c.data();
    ASSERT_FALSE(data.empty()) << "no sample data";
    bytes stream = c.preset >= 0 ? liblzma_compress(data, c.params, c.marker, uint32_t(c.preset))
                                 : greedy_compress(data, c.params, c.marker);

    decode_result r = decode_guarded(stream, c.params.properties_byte(), uint32_t(data.size()));
    ASSERT_EQ(r.status, LZMA_RESULT_OK);
    EXPECT_EQ(r.produced, data.size());
    // Decoding stops at the output size: a marker after the data is never
    // decoded (its direct bits alone take more than one byte).
    if (c.marker)
        EXPECT_LT(r.consumed, stream.size());
    else
        EXPECT_EQ(r.consumed, stream.size());
    EXPECT_TRUE(r.output == data) << "output differs from the input";

    if (c.params.lc + c.params.lp <= 4) {
        liblzma_result ref = liblzma_decode(stream.data(), stream.size(), c.params, data.size());
        ASSERT_TRUE(ref.ok);
        EXPECT_TRUE(ref.output == r.output) << "output differs from liblzma's";
    }

    if (c.marker) {
        // A larger output size ends at the marker; the bytes after the
        // data keep what they held.
        decode_result longer = decode_guarded(stream, c.params.properties_byte(), uint32_t(data.size() + 300), 0x3C);
        ASSERT_EQ(longer.status, LZMA_RESULT_OK);
        EXPECT_EQ(longer.produced, data.size());
        EXPECT_EQ(longer.consumed, stream.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), longer.output.begin()));
        EXPECT_TRUE(std::all_of(longer.output.begin() + ptrdiff_t(data.size()), longer.output.end(),
                                [](uint8_t b) { return b == 0x3C; }));
    }
}

INSTANTIATE_TEST_SUITE_P(data, round_trip_test, testing::ValuesIn(round_trip_cases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
