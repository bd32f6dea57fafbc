// Round trip: data compressed by liblzma decode back to the same bytes, for
// the literal/position settings liblzma encodes (lc + lp at most 4), with and
// without an end-of-stream marker.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lzma/LzmaDecode.hpp"

namespace {

struct settings {
    uint32_t lc, lp, pb;
};

// Raw LZMA data (no header), as the loader's decoder takes it.
std::vector<uint8_t> compress(const std::vector<uint8_t> &data, settings s, bool marker)
{
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, 6));
    options.lc = s.lc;
    options.lp = s.lp;
    options.pb = s.pb;
    options.dict_size = 1u << 20;
    options.ext_flags = marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
    std::vector<uint8_t> out(data.size() + data.size() / 2 + 1024);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

std::vector<uint8_t> sample(const std::string &kind, size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 1103515245 + 12345;
        return x >> 16;
    };
    for (size_t i = 0; i < size; i++) {
        if (kind == "random")
            data[i] = (uint8_t)next();
        else if (kind == "runs")
            data[i] = (uint8_t)((i / 300) * 7);
        else  // words: text-like, with long and short repeats
            data[i] = (uint8_t)("abcdefgh  \n"[next() % 11]);
    }
    if (kind == "words")
        for (size_t i = 1000; i + 5000 < size; i += 7919)
            std::memcpy(&data[i + 2000], &data[i], 1500);
    return data;
}

struct decoded {
    int result;
    uint32_t in_used, out_written;
    std::vector<uint8_t> out;
};

decoded decode(const std::vector<uint8_t> &stream, settings s, uint32_t out_size)
{
    std::vector<CProb> workspace(LzmaGetNumProbs(s.lc, s.lp), 0xDEADBEEF);
    CLzmaDecoderState state{{s.lc, s.lp, s.pb}, workspace.data()};
    decoded d;
    d.out.assign(out_size, 0xA5);
    d.result = LzmaDecode(&state, stream.data(), stream.size(), &d.in_used,
                          d.out.data(), out_size, &d.out_written);
    return d;
}

class RoundTrip : public testing::TestWithParam<settings> {};

TEST_P(RoundTrip, DecodesWhatLiblzmaEncoded)
{
    const settings s = GetParam();
    for (const char *kind : {"random", "runs", "words"}) {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t> data = sample(kind, 200000);

        // Without a marker, decoded to the exact size: every input byte used.
        std::vector<uint8_t> plain = compress(data, s, false);
        decoded d = decode(plain, s, data.size());
        EXPECT_EQ(d.result, LZMA_RESULT_OK);
        EXPECT_EQ(d.out_written, data.size());
        EXPECT_EQ(d.in_used, plain.size());
        EXPECT_TRUE(d.out == data);

        // With a marker and room to spare: ends at the marker, the rest of the
        // output untouched.
        std::vector<uint8_t> marked = compress(data, s, true);
        d = decode(marked, s, data.size() + 100);
        EXPECT_EQ(d.result, LZMA_RESULT_OK);
        EXPECT_EQ(d.out_written, data.size());
        EXPECT_EQ(d.in_used, marked.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), d.out.begin()));
        EXPECT_EQ(std::vector<uint8_t>(d.out.begin() + data.size(), d.out.end()),
                  std::vector<uint8_t>(100, 0xA5));

        // A shorter output size: exactly that many bytes, the same prefix.
        d = decode(marked, s, 54321);
        EXPECT_EQ(d.result, LZMA_RESULT_OK);
        EXPECT_EQ(d.out_written, 54321u);
        EXPECT_TRUE(std::equal(d.out.begin(), d.out.end(), data.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTrip,
                         testing::Values(settings{3, 0, 2}, settings{1, 2, 2}, settings{0, 0, 0},
                                         settings{2, 2, 3}, settings{4, 0, 4}, settings{0, 4, 1}));

}  // namespace
