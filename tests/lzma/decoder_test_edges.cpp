// The decoder's contract at its edges: the properties split, the five data
// errors and no others, where decoding stops, how many input bytes it takes,
// and what it leaves alone. Streams come from the test encoder, which writes
// exactly the symbols a case needs; input, output and workspace end at
// inaccessible pages, so a read or write past any of them faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lzma/LzmaDecode.hpp"
#include "tests/lzma/symbol_encoder.hpp"
#include "tests/lzma/test_support.hpp"

namespace {

using namespace lzma_test;

// The byte packs the three values as lc + 9 * lp + 45 * pb, here 1 + 18 + 90 = 109.
constexpr lzma_params image_params{1, 2, 2};  // properties byte 0x6D

// True when from equals the size, since the range is then empty. A from beyond the size would form
// an invalid iterator, so callers pass a count no larger than the buffer.
bool all_equal(const bytes &b, size_t from, uint8_t value) {
    return std::all_of(b.begin() + ptrdiff_t(from), b.end(), [value](uint8_t x) { return x == value; });
}

// The size test has to come first: std::equal is given only the start of b and would read
// prefix.size() bytes from it however short b is.
bool starts_with(const bytes &b, const bytes &prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

// ---- properties -----------------------------------------------------------

struct properties_case {
    // The packed byte as it stands first in a properties block; the other three fields are the
    // values it must split into.
    uint8_t byte;
    unsigned lc, lp, pb;
};

TEST(properties, split_into_lc_lp_pb) {
    // Worked splits: 0x5D is 93 = 2 * 45 + 0 * 9 + 3, so pb 2, lp 0, lc 3. The pairs 8 and 9, and
    // 44 and 45, sit on either side of a carry from lc into lp and from lp into pb. 224 = 4 * 45 +
    // 4 * 9 + 8 has all three at their maximum.
    const properties_case cases[] = {
        {0x00, 0, 0, 0}, {0x5D, 3, 0, 2}, {0x6D, 1, 2, 2}, {224, 8, 4, 4},
        {8, 8, 0, 0},    {9, 0, 1, 0},    {44, 8, 4, 0},   {45, 0, 0, 1},
    };
    for (const auto &c : cases) {
        // Bytes 1..4 (the dictionary size) are not examined.
        const unsigned char block[5] = {c.byte, 0xFF, 0xFF, 0xFF, 0xFF};
        // 99 is outside the range of every field, so a field the call failed to set cannot pass
        // for a right answer.
        CLzmaProperties p{99, 99, 99};
        ASSERT_EQ(LzmaDecodeProperties(&p, block, 5), LZMA_RESULT_OK) << int(c.byte);
        EXPECT_EQ(p.lc, c.lc) << int(c.byte);
        EXPECT_EQ(p.lp, c.lp) << int(c.byte);
        EXPECT_EQ(p.pb, c.pb) << int(c.byte);
        // A block of one byte is enough, because only the first byte carries lc, lp and pb.
        // Packing the result again must give back the same byte.
        CLzmaProperties q{};
        ASSERT_EQ(LzmaDecodeProperties(&q, block, 1), LZMA_RESULT_OK);
        EXPECT_EQ(q.lc + 9 * q.lp + 45 * q.pb, c.byte);
    }
}

TEST(properties, bytes_from_225_are_refused) {
    // 225 is 5 * 45, the first value that would need pb 5. The counter is wider than a byte so
    // that it can reach 256 and end the loop.
    for (unsigned b = 225; b < 256; b++) {
        const unsigned char block[5] = {uint8_t(b), 0, 0, 0x80, 0};
        CLzmaProperties p{};
        EXPECT_EQ(LzmaDecodeProperties(&p, block, 5), LZMA_RESULT_DATA_ERROR) << b;
    }
}

TEST(properties, an_empty_block_is_refused) {
    // The byte itself is a valid one, so the refusal can come only from the size of 0 passed with
    // it.
    const unsigned char block[1] = {0x5D};
    CLzmaProperties p{};
    EXPECT_EQ(LzmaDecodeProperties(&p, block, 0), LZMA_RESULT_DATA_ERROR);
}

// ---- streams from chosen symbols -----------------------------------------

// One case: the symbols, the output size, what the decoder must answer and
// write.
struct symbol_case {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    std::string name;
    // Run once for each parameter set on a new encoder, so it must not keep state between calls.
    std::function<void(symbol_encoder &)> symbols;
    // With -1 the size is exactly the symbols' output; -3 would ask for two bytes more than that.
    int64_t out_size;  // negative: the symbols' output length plus -1 - out_size
    int status;
    // For a refused stream this is the count of bytes written before the bad symbol, for example 8
    // in distance_9_of_8.
    int64_t produced;  // -1: the symbols' output length
};

// GoogleTest prints a case through this operator, so a failure shows the name and not the raw
// bytes of the struct.
std::ostream &operator<<(std::ostream &os, const symbol_case &c) { return os << c.name; }

// Neighbouring bytes always differ, so a match copied from a distance off by one gives other bytes
// and is noticed.
bytes abc(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = uint8_t('a' + i % 26);
    return b;
}

// Distances are judged against the bytes written so far. In the match_after_matches pair, 3
// literals, a match of 50 and one more literal make 54 bytes: distance 54 reaches the first byte
// and gives 56 bytes in all, while 55 is refused with 54 written. All four rep distances start at
// 1, so a rep before any output is refused, yet rep 3 works after a single literal (1 + 7 = 8
// bytes).
std::vector<symbol_case> symbol_cases() {
    // Returns a function that holds n by value. The cases copy lits in turn with [=], because
    // their stored functions run long after this function has returned.
    auto lits = [](size_t n) { return [n](symbol_encoder &e) { e.literals(abc(n)); }; };
    // A refused match is the last symbol and ends exactly at the output size:
    // copied instead of refused, it would give LZMA_RESULT_OK.
    std::vector<symbol_case> cases = {
        // The first symbol.
        {"marker_first", [](symbol_encoder &e) { e.end_marker(); }, 100, LZMA_RESULT_OK, 0},
        {"match_first", [](symbol_encoder &e) { e.match(1, 2); }, 2, LZMA_RESULT_DATA_ERROR, 0},
        {"far_match_first", [](symbol_encoder &e) { e.match(5000, 273); }, 273, LZMA_RESULT_DATA_ERROR, 0},
        {"rep0_first", [](symbol_encoder &e) { e.rep(0, 2); }, 2, LZMA_RESULT_DATA_ERROR, 0},
        {"rep1_first", [](symbol_encoder &e) { e.rep(1, 5); }, 5, LZMA_RESULT_DATA_ERROR, 0},
        {"rep2_first", [](symbol_encoder &e) { e.rep(2, 20); }, 20, LZMA_RESULT_DATA_ERROR, 0},
        {"rep3_first", [](symbol_encoder &e) { e.rep(3, 2); }, 2, LZMA_RESULT_DATA_ERROR, 0},
        {"short_rep_first", [](symbol_encoder &e) { e.short_rep(); }, 1, LZMA_RESULT_DATA_ERROR, 0},
        {"literal_then_short_rep", [](symbol_encoder &e) { e.literal('x'); e.short_rep(); }, -1, LZMA_RESULT_OK, 2},
        {"literal_then_rep3", [](symbol_encoder &e) { e.literal('x'); e.rep(3, 7); }, -1, LZMA_RESULT_OK, 8},

        // Distances up to the first byte written, and one further.
        {"distance_1_of_1", [](symbol_encoder &e) { e.literal('q'); e.match(1, 10); }, -1, LZMA_RESULT_OK, 11},
        {"distance_2_of_1", [](symbol_encoder &e) { e.literal('q'); e.match(2, 10); }, 11, LZMA_RESULT_DATA_ERROR, 1},
        {"distance_8_of_8", [=](symbol_encoder &e) { lits(8)(e); e.match(8, 4); }, -1, LZMA_RESULT_OK, 12},
        {"distance_9_of_8", [=](symbol_encoder &e) { lits(8)(e); e.match(9, 4); }, 12, LZMA_RESULT_DATA_ERROR, 8},
        {"distance_200_of_200", [=](symbol_encoder &e) { lits(200)(e); e.match(200, 30); }, -1, LZMA_RESULT_OK, 230},
        {"distance_201_of_200", [=](symbol_encoder &e) { lits(200)(e); e.match(201, 30); }, 230, LZMA_RESULT_DATA_ERROR, 200},
        // Slot above 13: direct bits and the align tree.
        {"distance_70000_of_70000", [=](symbol_encoder &e) { lits(70000)(e); e.match(70000, 273); }, -1, LZMA_RESULT_OK, 70273},
        {"distance_70001_of_70000", [=](symbol_encoder &e) { lits(70000)(e); e.match(70001, 273); }, 70273, LZMA_RESULT_DATA_ERROR, 70000},
        // Counted in this call's output, also after earlier matches.
        {"match_after_matches_to_first_byte",
         [=](symbol_encoder &e) { lits(3)(e); e.match(3, 50); e.literal('!'); e.match(54, 2); }, -1, LZMA_RESULT_OK, 56},
        {"match_after_matches_past_first_byte",
         [=](symbol_encoder &e) { lits(3)(e); e.match(3, 50); e.literal('!'); e.match(55, 2); }, 56, LZMA_RESULT_DATA_ERROR, 54},
        // No dictionary limit: a liblzma stream header of 4 KiB would say
        // nothing about distances past it.
        {"distance_past_any_small_dictionary", [=](symbol_encoder &e) { lits(40000)(e); e.match(33000, 100); e.rep(0, 5); },
         -1, LZMA_RESULT_OK, 40105},

        // Where decoding ends.
        {"marker_before_output_size", [=](symbol_encoder &e) { lits(10)(e); e.end_marker(); }, 1000, LZMA_RESULT_OK, 10},
        {"marker_of_length_273", [=](symbol_encoder &e) { lits(10)(e); e.end_marker(273); }, 1000, LZMA_RESULT_OK, 10},
        {"marker_of_length_5_first", [](symbol_encoder &e) { e.end_marker(5); }, 1000, LZMA_RESULT_OK, 0},
        {"marker_after_a_match", [=](symbol_encoder &e) { lits(10)(e); e.match(3, 9); e.end_marker(); }, 1000, LZMA_RESULT_OK, 19},
        {"output_size_reached_inside_a_match", [=](symbol_encoder &e) { lits(10)(e); e.match(10, 200); }, 15, LZMA_RESULT_OK, 15},
        {"output_size_reached_before_a_bad_match", [=](symbol_encoder &e) { lits(10)(e); e.match(11, 2); }, 10, LZMA_RESULT_OK, 10},
        {"output_size_reached_before_a_marker", [=](symbol_encoder &e) { lits(10)(e); e.end_marker(); }, 10, LZMA_RESULT_OK, 10},
        {"output_size_1", [=](symbol_encoder &e) { lits(10)(e); }, 1, LZMA_RESULT_OK, 1},
    };
    return cases;
}

class symbol_stream_test : public testing::TestWithParam<symbol_case> {};

TEST_P(symbol_stream_test, decodes_as_the_contract_says) {
    const symbol_case &c = GetParam();
    // The same symbols are coded with three literal and position layouts, including the smallest
    // and the largest workspace. lc 8 with lp 4 is beyond what liblzma accepts, which is why the
    // test encoder writes these streams.
    for (lzma_params params : {image_params, lzma_params{0, 0, 0}, lzma_params{8, 4, 4}}) {
        SCOPED_TRACE("lc " + std::to_string(params.lc) + " lp " + std::to_string(params.lp));
        symbol_encoder enc(params);
        c.symbols(enc);
        bytes stream = enc.finish();
        const bytes &expected = enc.expected();
        // Can be worked out only after the symbols have run, since a negative size is relative to
        // the length they produced. For -1 the added part is 0.
        size_t out_size = c.out_size >= 0 ? size_t(c.out_size) : expected.size() + size_t(-1 - c.out_size);
        // Taken from the table and not from the decoder's answer, so the checks on the output
        // below do not depend on the count under test.
        size_t produced = c.produced >= 0 ? size_t(c.produced) : expected.size();

        decode_result r = decode_guarded(stream, params.properties_byte(), uint32_t(out_size));
        // The assertion ends the whole test, so the remaining parameter sets are not run after a
        // wrong status.
        ASSERT_EQ(r.status, c.status);
        // The bytes written are the symbols' output, and nothing after
        // them is touched.
        ASSERT_GE(expected.size(), produced);
        // expected may be longer than produced, as when the output size falls inside a match: 10
        // literals and a match of 200 with size 15 must leave the first 15 bytes.
        EXPECT_TRUE(starts_with(r.output, bytes(expected.begin(), expected.begin() + ptrdiff_t(produced))));
        // 0xA5 is what decode_guarded fills the output with when no fill is passed. The check
        // covers refused streams too: a bad match must not write part of its copy.
        EXPECT_TRUE(all_equal(r.output, produced, 0xA5));
        // The two counts are compared only on success; for a refused stream this test relies on
        // the bytes in the buffer.
        if (c.status == LZMA_RESULT_OK) {
            EXPECT_EQ(r.produced, produced);
            // Not an equality, because decoding can stop before the last symbol: output_size_1
            // leaves nine of its ten literals undecoded.
            EXPECT_LE(r.consumed, stream.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(symbols, symbol_stream_test, testing::ValuesIn(symbol_cases()),
                         [](const auto &info) { return info.param.name; });

// ---- input bytes: the five start bytes and one per normalisation ---------

TEST(input, output_size_0_takes_the_five_start_bytes_and_writes_nothing) {
    bytes data = text_bytes(500, 1);
    bytes stream = liblzma_compress(data, image_params, false);
    // The bare minimum, one byte more, and everything: the count taken must stay 5 however much
    // input follows. The range starts at its full 32 bits, so no normalisation is due before the
    // first symbol.
    for (size_t in_size : {size_t(5), size_t(6), stream.size()}) {
        decode_result r = decode_guarded(bytes(stream.begin(), stream.begin() + ptrdiff_t(in_size)),
                                         image_params.properties_byte(), 0);
        EXPECT_EQ(r.status, LZMA_RESULT_OK) << in_size;
        EXPECT_EQ(r.consumed, 5u) << in_size;
        EXPECT_EQ(r.produced, 0u) << in_size;
    }
}

TEST(input, fewer_than_five_bytes_are_an_error_whatever_the_output_size) {
    bytes stream = liblzma_compress(text_bytes(500, 1), image_params, false);
    // Output size 0 is among the sizes because the five start bytes are required even when no
    // symbol is to be decoded. The shortest input here is an empty buffer.
    for (size_t in_size = 0; in_size < 5; in_size++)
        for (uint32_t out_size : {0u, 1u, 500u}) {
            decode_result r = decode_guarded(bytes(stream.begin(), stream.begin() + ptrdiff_t(in_size)),
                                             image_params.properties_byte(), out_size);
            EXPECT_EQ(r.status, LZMA_RESULT_DATA_ERROR) << in_size << " bytes, output size " << out_size;
            EXPECT_TRUE(all_equal(r.output, 0, 0xA5));
        }
}

TEST(input, the_first_byte_is_never_examined) {
    bytes data = mixed_bytes(20000, 3);
    for (bool marker : {false, true}) {
        bytes stream = liblzma_compress(data, image_params, marker);
        decode_result base = decode_guarded(stream, image_params.properties_byte(), uint32_t(data.size()));
        ASSERT_EQ(base.status, LZMA_RESULT_OK);
        // A range coder stream begins with a zero byte, so each of these values differs from the
        // one the encoder wrote.
        for (uint8_t first : {0x01, 0x80, 0xFF}) {
            bytes changed = stream;
            changed[0] = first;
            decode_result r = decode_guarded(changed, image_params.properties_byte(), uint32_t(data.size()));
            EXPECT_EQ(r.status, LZMA_RESULT_OK) << int(first);
            // Compared with the unchanged run and not with stream.size(): with a marker, decoding
            // stops at the output size and leaves the marker's bytes untaken.
            EXPECT_EQ(r.consumed, base.consumed);
            EXPECT_EQ(r.produced, base.produced);
            EXPECT_TRUE(r.output == data);
        }
    }
}

// For every output size from 1 to the whole: decoding stops right after the
// symbol that reaches it and its final normalisation. Given exactly the
// bytes those need, on a buffer that ends at a guard page, it succeeds and
// takes them all; one byte fewer is a data error. Given the whole stream it
// takes the same bytes and no more.
TEST(input, a_shorter_output_size_takes_only_the_bytes_it_needs) {
    for (lzma_params params : {image_params, lzma_params{3, 0, 2}, lzma_params{0, 4, 4}}) {
        SCOPED_TRACE(int(params.properties_byte()));
        bytes data = mixed_bytes(1500, 11);
        std::vector<symbol_end> ends;
        // ends gets an entry for each symbol, with the output length and the input bytes needed
        // once it is decoded. The marker puts more input behind the data, so stopping early can be
        // told apart from running out.
        bytes stream = greedy_compress(data, params, true, &ends);
        size_t symbol = 0;
        for (size_t out_size = 1; out_size <= data.size(); out_size++) {
            // Finds the symbol that reaches out_size. Since out_size only grows, the index never
            // has to go back. If symbols end at 1, 2 and 10 bytes, sizes 3 to 10 all belong to the
            // third one and need the same input, as a match is decoded in full before its bytes
            // are copied.
            while (ends[symbol].output_end < out_size)
                symbol++;
            size_t needed = ends[symbol].input_needed;
            // Guards the prefix construction below, which would otherwise read past the end of the
            // stream.
            ASSERT_LE(needed, stream.size());
            bytes prefix(stream.begin(), stream.begin() + ptrdiff_t(needed));

            decode_result r = decode_guarded(prefix, params.properties_byte(), uint32_t(out_size));
            ASSERT_EQ(r.status, LZMA_RESULT_OK) << out_size;
            ASSERT_EQ(r.produced, out_size);
            ASSERT_EQ(r.consumed, needed) << out_size;
            ASSERT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin())) << out_size;

            // Without its last byte the same prefix must fail, which shows that needed is the
            // exact minimum and not merely enough.
            prefix.pop_back();
            ASSERT_EQ(decode_guarded(prefix, params.properties_byte(), uint32_t(out_size)).status,
                      LZMA_RESULT_DATA_ERROR) << out_size;

            // The whole stream is tried at a sample of sizes, 97, 194 and so on up to 1455, and at
            // the full 1500.
            if (out_size % 97 == 0 || out_size == data.size()) {
                decode_result whole = decode_guarded(stream, params.properties_byte(), uint32_t(out_size));
                ASSERT_EQ(whole.status, LZMA_RESULT_OK);
                ASSERT_EQ(whole.consumed, needed) << out_size;
            }
        }
    }
}

// Symbols appended one literal at a time until the last bit leaves the range
// below 2^24 (wanted == true) or not: the final normalisation then takes a
// byte, or none.
symbol_encoder encoder_ending(bool final_byte, bool marker, lzma_params params) {
    std::mt19937 rng(1);
    // There is no upper limit: the loop ends only when an attempt has the wanted ending. Attempt 0
    // has 40 literals, attempt 1 has 41, and so on.
    for (int attempt = 0;; attempt++) {
        // Each attempt starts again with a new encoder, since a marker already written would
        // otherwise stand before the added literals.
        symbol_encoder enc(params);
        enc.literals(text_bytes(size_t(40 + attempt), 5));
        if (marker)
            enc.end_marker();
        // Asked after the marker, if there is one, because the answer depends on the last bit
        // coded.
        if (enc.final_normalisation_takes_byte() == final_byte)
            return enc;
    }
}

TEST(input, final_normalisation_one_byte_short_is_an_error_after_all_output) {
    for (bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "ending at a marker" : "ending at the output size");
        symbol_encoder enc = encoder_ending(true, marker, image_params);
        const bytes &expected = enc.expected();
        // At a marker the size must exceed the data, or decoding would stop at the size and never
        // reach the marker. Without one the size must match exactly.
        uint32_t out_size = uint32_t(expected.size() + (marker ? 50 : 0));
        bytes stream = enc.finish();

        decode_result ok = decode_guarded(stream, image_params.properties_byte(), out_size);
        ASSERT_EQ(ok.status, LZMA_RESULT_OK);
        EXPECT_EQ(ok.consumed, stream.size());
        EXPECT_EQ(ok.produced, expected.size());

        // Finishes the same encoder a second time, now without its last byte. That byte is the one
        // the final normalisation takes, so all symbols still decode and only the last step fails.
        decode_result short_one = decode_guarded(enc.finish(-1), image_params.properties_byte(), out_size);
        EXPECT_EQ(short_one.status, LZMA_RESULT_DATA_ERROR);
        EXPECT_TRUE(starts_with(short_one.output, expected)) << "every output byte was written before the error";
    }
}

TEST(input, a_final_normalisation_that_takes_no_byte_needs_none) {
    for (bool marker : {false, true}) {
        symbol_encoder enc = encoder_ending(false, marker, image_params);
        bytes stream = enc.finish();
        uint32_t out_size = uint32_t(enc.expected().size() + (marker ? 50 : 0));
        decode_result r = decode_guarded(stream, image_params.properties_byte(), out_size);
        ASSERT_EQ(r.status, LZMA_RESULT_OK);
        // The whole stream is taken here too: it ends with the last byte a normalisation needed,
        // and none is left over for the final one.
        EXPECT_EQ(r.consumed, stream.size());
        EXPECT_EQ(r.produced, enc.expected().size());
    }
}

TEST(input, bytes_after_a_marker_are_not_read) {
    symbol_encoder enc(image_params);
    enc.literals(text_bytes(300, 2));
    enc.match(100, 40);
    enc.end_marker();
    bytes stream = enc.finish();
    // The same stream followed by 64 bytes of 0x77.
    bytes with_tail = enc.finish(64, 0x77);
    // The output size is far above the 340 bytes produced, so only the marker can end the
    // decoding.
    decode_result r = decode_guarded(with_tail, image_params.properties_byte(), 10000);
    ASSERT_EQ(r.status, LZMA_RESULT_OK);
    // Measured against the stream without its tail, so taking even one of the added bytes fails.
    EXPECT_EQ(r.consumed, stream.size());
    // 300 literals and a match of 40.
    EXPECT_EQ(r.produced, 340u);
    EXPECT_TRUE(starts_with(r.output, enc.expected()));
    EXPECT_TRUE(all_equal(r.output, 340, 0xA5));
}

TEST(input, output_size_past_the_data_without_marker_is_an_error_keeping_the_output) {
    bytes data = mixed_bytes(30000, 4);
    for (lzma_params params : {image_params, lzma_params{3, 0, 2}}) {
        bytes stream = liblzma_compress(data, params, false);
        // With no marker the decoder goes on looking for symbols after the data until the input
        // runs out, whether one byte is missing or 100000.
        for (uint32_t extra : {1u, 1000u, 100000u}) {
            decode_result r = decode_guarded(stream, params.properties_byte(), uint32_t(data.size() + extra));
            EXPECT_EQ(r.status, LZMA_RESULT_DATA_ERROR) << extra;
            // Compares only the length of the data. Bytes decoded from what is left of the input
            // may follow it, and they are not checked.
            EXPECT_TRUE(std::equal(data.begin(), data.end(), r.output.begin())) << extra;
        }
    }
}

// ---- what the decoder touches -----------------------------------------------

// The workspace's contents before the call do not matter, and nothing is
// written next to the output or the workspace.
TEST(memory, workspace_contents_before_the_call_do_not_matter) {
    bytes data = mixed_bytes(50000, 6);
    for (lzma_params params : {image_params, lzma_params{0, 0, 0}, lzma_params{8, 4, 4}}) {
        bytes stream = greedy_compress(data, params, false);
        const size_t cells = LzmaGetNumProbs(params.lc, params.lp);
        // The buffers here are ordinary vectors with a margin on both sides, so writes before the
        // start are caught as well as writes past the end.
        const size_t guard_cells = 64;
        const size_t guard_bytes = 64;
        // A fixed seed for each parameter set makes a failure with the random fill repeatable.
        std::mt19937 rng(params.properties_byte());
        for (int fill = 0; fill < 4; fill++) {
            std::vector<CProb> workspace(guard_cells + cells + guard_cells);
            for (auto &cell : workspace)
                cell = fill == 0 ? 0 : fill == 1 ? 0xFFFFFFFF : fill == 2 ? 1024 : uint32_t(rng());
            // A copy is needed because in the last round the margins hold random values, which
            // cannot be compared with a constant.
            std::vector<CProb> before = workspace;
            bytes out(guard_bytes + data.size() + guard_bytes, 0xE7);

            // Probs points past the leading margin, so the decoder sees exactly the cells its
            // parameters call for.
            CLzmaDecoderState state{{params.lc, params.lp, params.pb}, workspace.data() + guard_cells};
            uint32_t consumed = 0, produced = 0;
            int status = LzmaDecode(&state, stream.data(), uint32_t(stream.size()), &consumed,
                                    out.data() + guard_bytes, uint32_t(data.size()), &produced);
            ASSERT_EQ(status, LZMA_RESULT_OK) << fill;
            EXPECT_EQ(consumed, stream.size());
            EXPECT_EQ(produced, data.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + guard_bytes));
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + guard_bytes, [](uint8_t b) { return b == 0xE7; }));
            EXPECT_TRUE(all_equal(out, guard_bytes + data.size(), 0xE7));
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + guard_cells, workspace.begin()))
                << "cells before the workspace written";
            EXPECT_TRUE(std::equal(before.end() - guard_cells, before.end(), workspace.end() - guard_cells))
                << "cells after the workspace written";
            // The state is passed by pointer, and the call must leave both the properties and the
            // workspace pointer as the caller set them.
            EXPECT_EQ(state.Properties.lc, params.lc);
            EXPECT_EQ(state.Properties.lp, params.lp);
            EXPECT_EQ(state.Properties.pb, params.pb);
            EXPECT_EQ(state.Probs, workspace.data() + guard_cells);
        }
    }
}

// With nothing to decode the workspace is left as the call sets it up: every
// cell 1024, from the first to the last that lc and lp call for.
TEST(memory, every_workspace_cell_is_set_to_1024) {
    // Compressed with other parameters than most of the calls use. That is harmless with output
    // size 0: only the five start bytes are taken and no symbol is decoded.
    bytes stream = liblzma_compress(text_bytes(100, 1), {0, 0, 0}, false);
    for (lzma_params params : {lzma_params{0, 0, 0}, image_params, lzma_params{8, 4, 4}}) {
        const size_t cells = LzmaGetNumProbs(params.lc, params.lp);
        // The extra cell at the end is a sentinel. It must keep its value, which shows that the
        // setup stops at the right cell.
        std::vector<CProb> workspace(cells + 1, 0xDEADBEEF);
        CLzmaDecoderState state{{params.lc, params.lp, params.pb}, workspace.data()};
        uint32_t consumed = 0, produced = 0;
        // A single byte is enough as a valid address, since output size 0 means nothing is written
        // to it.
        uint8_t out = 0;
        ASSERT_EQ(LzmaDecode(&state, stream.data(), uint32_t(stream.size()), &consumed, &out, 0, &produced),
                  LZMA_RESULT_OK);
        // Leaves the sentinel out of the count, so a total equal to cells means that no cell was
        // missed.
        EXPECT_EQ(std::count(workspace.begin(), workspace.end() - 1, 1024u), ptrdiff_t(cells));
        EXPECT_EQ(workspace.back(), 0xDEADBEEF);
    }
}

TEST(memory, workspace_cells_match_the_decoders_count) {
    // The counts follow 1846 + (768 << (lc + lp)): 1846 + 768 = 2614, 1846 + 768 * 8 = 7990 and
    // 1846 + 768 * 4096 = 3147574. Callers size the workspace by this count, so it must cover
    // every cell the decoder uses.
    EXPECT_EQ(LzmaGetNumProbs(0, 0), 2614u);
    EXPECT_EQ(LzmaGetNumProbs(1, 2), 7990u);
    EXPECT_EQ(LzmaGetNumProbs(8, 4), 3147574u);
}

}  // namespace
