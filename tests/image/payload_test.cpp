// The payload stream as mkpayload writes it: its header bytes, that standard
// LZMA-alone decoding and the loader's own decoder give the kernel back, the
// end-of-stream marker only when asked for, the refusals, and the decode
// check that guards the output.
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>

#include "image/payload.hpp"
#include "lzma/LzmaDecode.hpp"
#include "tests/image/tool_run.hpp"

namespace {

using tool_run::ScratchDir;
using Bytes = std::vector<uint8_t>;

// Starts at the highest byte and shifts down to the lowest: bytes 71 11 01 00 give 0x00011171 =
// 70001. Up to 8 bytes fit the result.
uint64_t le(const Bytes &b, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | b.at(at + i);
    return value;
}

// Runs mkpayload with options on kernel; returns the stream, empty on failure.
Bytes make_payload(const ScratchDir &dir, const Bytes &kernel, const std::vector<std::string> &options,
                   const std::string &out = "payload.lzma") {
    // Rewrites kernel.bin on each call, so repeated calls in one directory differ only in the
    // output name they pass.
    tool_run::write_bytes(dir / "kernel.bin", kernel);
    std::vector<std::string> argv = {tool_run::tool("mkpayload")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir / "kernel.bin");
    argv.push_back(dir / out);
    const auto run = tool_run::run(argv, dir);
    // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions
    // returning void.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return tool_run::read_bytes(dir / out);
}

// liblzma's LZMA-alone decoder: the output and whether it took every byte.
struct Decoded {
    // LZMA_STREAM_END when the decoder reached the end of the stream; LZMA_OK means it stopped
    // without finding one.
    lzma_ret ret;
    Bytes out;
    size_t unused_input;
};

Decoded alone_decode(const Bytes &stream) {
    lzma_stream s = LZMA_STREAM_INIT;
    // UINT64_MAX in effect turns off liblzma's memory limit, so a large declared dictionary is no
    // reason to fail.
    Decoded d{lzma_alone_decoder(&s, UINT64_MAX), {}, 0};
    if (d.ret != LZMA_OK) return d;
    // 32 MiB is more than the largest kernel mkpayload accepts (24,772,608 bytes), so a single
    // lzma_code call has room for the whole output.
    d.out.resize(32u << 20);
    s.next_in = stream.data();
    s.avail_in = stream.size();
    s.next_out = d.out.data();
    s.avail_out = d.out.size();
    // LZMA_FINISH says that no more input will come, so a stream that stops early cannot end in
    // LZMA_STREAM_END.
    d.ret = lzma_code(&s, LZMA_FINISH);
    // Cuts the buffer to what was really written, so that comparing it with the kernel also
    // compares the lengths.
    d.out.resize(s.total_out);
    d.unused_input = s.avail_in;
    lzma_end(&s);
    return d;
}

// liblzma's raw LZMA1 decoder, which knows no size and ends only at an
// end-of-stream marker: STREAM_END tells that the data carry one.
Decoded marker_decode(const Bytes &stream, const payload::Settings &settings) {
    // A raw decoder gets nothing from the stream's header, so the dictionary size and lc, lp and
    // pb must be the ones the stream was encoded with. Zero initialisation leaves the other
    // options unset.
    lzma_options_lzma options{};
    options.dict_size = settings.dictionary_size;
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    // liblzma finds the end of a filter chain by the LZMA_VLI_UNKNOWN entry.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    Decoded d{lzma_raw_decoder(&s, filters), {}, 0};
    if (d.ret != LZMA_OK) return d;
    d.out.resize(32u << 20);
    // The header is not part of the raw data; decoding starts at the range coder's first byte.
    s.next_in = stream.data() + payload::header_size;
    s.avail_in = stream.size() - payload::header_size;
    s.next_out = d.out.data();
    s.avail_out = d.out.size();
    // LZMA_RUN leaves open that more input may follow. A stream without a marker then uses up its
    // input and returns LZMA_OK, which is what the round-trip test looks for.
    d.ret = lzma_code(&s, LZMA_RUN);
    d.out.resize(s.total_out);
    d.unused_input = s.avail_in;
    lzma_end(&s);
    return d;
}

// The loader's decoder, driven as the boot sequence drives it.
Bytes loader_decode(const Bytes &stream, int &result) {
    CLzmaDecoderState state;
    // The first 5 bytes are the properties byte and the 4-byte dictionary size. On a refusal the
    // output is empty and result tells why, so callers check both.
    result = LzmaDecodeProperties(&state.Properties, stream.data(), 5);
    if (result != LZMA_RESULT_OK) return {};
    // The size depends on lc and lp, so the properties must be decoded first. state.Probs only
    // points into this vector, which has to live until LzmaDecode returns.
    std::vector<CProb> workspace(LzmaGetNumProbs(state.Properties.lc, state.Properties.lp));
    state.Probs = workspace.data();
    // Uses the low 4 bytes of the 8-byte size field, enough for kernels below 4 GiB. A stream with
    // a wrong size field gets a buffer of the wrong length.
    Bytes out(uint32_t(le(stream, 5, 4)));
    uint32_t consumed = 0, produced = 0;
    result = LzmaDecode(&state, stream.data() + 13, uint32_t(stream.size() - 13), &consumed, out.data(),
                        uint32_t(out.size()), &produced);
    // Drops the part of the buffer the decoder did not fill, so a short decode cannot equal the
    // kernel.
    out.resize(produced);
    return out;
}

TEST(Mkpayload, DefaultHeader) {
    ScratchDir dir;
    const Bytes kernel = tool_run::kernel_like(70001);
    const Bytes stream = make_payload(dir, kernel, {});
    ASSERT_GT(stream.size(), 13u);
    // Properties 0x6D (lc 1, lp 2, pb 2), 8 MiB dictionary, 70,001 bytes.
    const Bytes header = {0x6D, 0x00, 0x00, 0x80, 0x00, 0x71, 0x11, 0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 13), header);
    EXPECT_EQ(stream[13], 0) << "the range coder's first byte";
    // Also shows that no temporary file stays behind after a successful run.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"kernel.bin", "payload.lzma"}));
}

struct RoundTripCase {
    const char *name;
    std::vector<std::string> options;
    payload::Settings settings;  // what the options mean
    size_t kernel_size;
    // The value expected in the header, which may be larger than settings.dictionary_size because
    // the header rounds up.
    uint32_t declared_dictionary;
};

// Settings not passed in, such as the preset, keep their defaults. That is enough here, as the
// test uses these values to check the header and to set up a decoder, not to encode.
payload::Settings with(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionary, bool marker = false) {
    payload::Settings s;
    s.lc = lc;
    s.lp = lp;
    s.pb = pb;
    s.dictionary_size = dictionary;
    s.end_marker = marker;
    return s;
}

class MkpayloadRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each stream goes through three decoders: liblzma's with the header, the loader's own, and
// liblzma's raw one, which shows whether a marker is present.
TEST_P(MkpayloadRoundTrip, DecodesToTheKernel) {
    const RoundTripCase &c = GetParam();
    ScratchDir dir;
    const Bytes kernel = tool_run::kernel_like(c.kernel_size, 7);
    const Bytes stream = make_payload(dir, kernel, c.options);
    ASSERT_GT(stream.size(), 13u);
    const payload::Settings &s = c.settings;
    // For lc 1, lp 2, pb 2 this is 1 + 18 + 90 = 109, the byte 0x6D.
    EXPECT_EQ(stream[0], s.lc + 9 * s.lp + 45 * s.pb);
    EXPECT_EQ(le(stream, 1, 4), c.declared_dictionary);
    // Holds for the end-marker cases too: the header gives the real size even when a marker ends
    // the data.
    EXPECT_EQ(le(stream, 5, 8), kernel.size());

    const Decoded standard = alone_decode(stream);
    EXPECT_EQ(standard.ret, LZMA_STREAM_END);
    EXPECT_TRUE(standard.out == kernel);
    EXPECT_EQ(standard.unused_input, 0u) << "the data run to the stream's last byte";

    // Starts at a value other than LZMA_RESULT_OK, so the check below cannot pass on a result that
    // was never set.
    int result = -1;
    EXPECT_TRUE(loader_decode(stream, result) == kernel);
    EXPECT_EQ(result, LZMA_RESULT_OK);

    const Decoded raw = marker_decode(stream, s);
    EXPECT_EQ(raw.unused_input, 0u);
    if (s.end_marker) {
        EXPECT_EQ(raw.ret, LZMA_STREAM_END) << "the data end with a marker";
        EXPECT_TRUE(raw.out == kernel);
    } else {
        // Without a marker such a decoder cannot tell where the data end: it
        // gives the kernel, perhaps a byte or so more from the range coder's
        // final flush, and then asks for more input.
        EXPECT_EQ(raw.ret, LZMA_OK) << "no marker";
        // Fatal, because std::equal reads kernel.size() bytes of raw.out.
        ASSERT_GE(raw.out.size(), kernel.size());
        EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), raw.out.begin()));
    }
}

// The options and the with() values of a row describe the same settings and must be changed
// together. The rows reach both lc 4 with lp 0 (properties byte 4 + 0 + 180 = 184) and lc 0 with
// lp 4 (0 + 36 + 180 = 216), where lc + lp is at its limit of 4. The names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, MkpayloadRoundTrip,
    ::testing::Values(
        RoundTripCase{"defaults", {}, with(1, 2, 2, 8u << 20), 200000, 8u << 20},
        RoundTripCase{"end_marker", {"--end-marker"}, with(1, 2, 2, 8u << 20, true), 200000, 8u << 20},
        RoundTripCase{"one_byte", {}, with(1, 2, 2, 8u << 20), 1, 8u << 20},
        RoundTripCase{"one_byte_end_marker", {"--end-marker"}, with(1, 2, 2, 8u << 20, true), 1, 8u << 20},
        RoundTripCase{"smallest", {"--lc", "0", "--lp", "0", "--pb", "0", "--dict", "4096", "--preset", "0"},
                      with(0, 0, 0, 4096), 100000, 4096},
        RoundTripCase{"largest_encodable", {"--lc", "4", "--lp", "0", "--pb", "4", "--preset", "9", "--extreme"},
                      with(4, 0, 4, 8u << 20), 100000, 8u << 20},
        RoundTripCase{"lp_4", {"--lc", "0", "--lp", "4", "--pb", "4"}, with(0, 4, 4, 8u << 20), 100000, 8u << 20},
        // The header declares 2^n or 2^n + 2^(n-1): 5,000,000 becomes 6 MiB.
        RoundTripCase{"odd_dictionary", {"--dict", "5000000"}, with(1, 2, 2, 5000000), 100000, 6u << 20},
        RoundTripCase{"hex_dictionary", {"--dict", "0x10000"}, with(1, 2, 2, 65536), 100000, 65536}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mkpayload, Reproducible) {
    ScratchDir dir;
    const Bytes kernel = tool_run::kernel_like(300000, 3);
    // The two outputs have different names, so equal bytes also show that the output path does not
    // get into the stream.
    for (const std::vector<std::string> &options : {std::vector<std::string>{}, {"--end-marker"}}) {
        const Bytes first = make_payload(dir, kernel, options, "a.lzma");
        const Bytes second = make_payload(dir, kernel, options, "b.lzma");
        // Without this, two empty results would count as equal.
        EXPECT_FALSE(first.empty());
        EXPECT_TRUE(first == second);
    }
}

// The largest kernel image that fits: its region ends exactly at the loader.
TEST(Mkpayload, AcceptsTheLargestKernel) {
    ScratchDir dir;
    // The limit is 0x81800000 - 0x80060000 = 0x17A0000 = 24,772,608 bytes. A kernel of zero bytes
    // compresses to very little, which keeps the stream small.
    const Bytes stream = make_payload(dir, Bytes(payload::kernel_image_size_limit, 0), {});
    // Written as a number rather than as the constant, so a change of kernel_image_size_limit
    // shows up here.
    EXPECT_EQ(le(stream, 5, 8), 24772608u);
}

struct RefusalCase {
    const char *name;
    std::vector<std::string> options;
    // Says what the test puts at the kernel path before the run; for missing it puts nothing
    // there.
    enum { normal, empty, too_large, missing, directory } kernel;
    const char *message;  // a piece of the one line on stderr
};

class MkpayloadRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MkpayloadRefusal, OneLineNoOutput) {
    const RefusalCase &c = GetParam();
    ScratchDir dir;
    std::string kernel_path = dir / "kernel.bin";
    switch (c.kernel) {
    case RefusalCase::normal: tool_run::write_bytes(kernel_path, tool_run::kernel_like(5000)); break;
    case RefusalCase::empty: tool_run::write_bytes(kernel_path, {}); break;
    case RefusalCase::too_large:
        tool_run::write_bytes(kernel_path, {});
        // One byte more than the limit of 24,772,608. truncate extends the empty file without
        // writing its contents.
        ASSERT_EQ(truncate(kernel_path.c_str(), 24772609), 0);  // sparse
        break;
    case RefusalCase::missing: break;
    case RefusalCase::directory: ASSERT_EQ(mkdir(kernel_path.c_str(), 0755), 0); break;
    }
    // Taken after the setup, as the expected contents differ by case: nothing for missing, one
    // entry for the others.
    const auto before = dir.names();
    std::vector<std::string> argv = {tool_run::tool("mkpayload")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(kernel_path);
    argv.push_back(dir / "payload.lzma");
    const auto run = tool_run::run(argv, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The kernel path is named even when the options are at fault, so every refusal starts the
    // same way.
    EXPECT_NE(run.err.find("mkpayload: " + kernel_path + ": "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(dir.names(), before) << "no output and no temporary file";
}

// The properties rows separate three rules. lc 9, lp 4, pb 4 gives 9 + 36 + 180 = 225 and must be
// reported as a bad byte although lc is out of range too, so the byte is judged first. lc 9 alone
// gives 9, which passes as a byte and is stopped by the ranges. lc 8, lp 4, pb 4 gives 224 and
// keeps to the ranges, but its lc + lp of 12 is more than the encoder takes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkpayloadRefusal,
    ::testing::Values(
        RefusalCase{"empty_kernel", {}, RefusalCase::empty, "kernel image is empty (it must hold 1 to 24772608 bytes)"},
        RefusalCase{"kernel_one_byte_too_large", {}, RefusalCase::too_large,
                    "kernel image is 24772609 bytes, more than the 24772608 bytes"},
        RefusalCase{"missing_kernel", {}, RefusalCase::missing, "cannot open: No such file"},
        RefusalCase{"kernel_is_a_directory", {}, RefusalCase::directory, "is a directory"},
        // 0 + 0 + 45 * 5 = 225.
        RefusalCase{"properties_225", {"--lc", "0", "--lp", "0", "--pb", "5"}, RefusalCase::normal,
                    "properties byte 225 (lc + 9*lp + 45*pb) from lc 0, lp 0, pb 5 is not below 225"},
        RefusalCase{"properties_225_from_lc", {"--lc", "9", "--lp", "4", "--pb", "4"}, RefusalCase::normal,
                    "properties byte 225"},
        RefusalCase{"properties_huge", {"--pb", "4294967295"}, RefusalCase::normal, "is not below 225"},
        // 224 is a valid byte, but lc 9 is not a valid lc.
        RefusalCase{"lc_out_of_range", {"--lc", "9", "--lp", "0", "--pb", "0"}, RefusalCase::normal,
                    "outside the format's ranges"},
        // The loader would take 8 + 36 + 180 = 224; liblzma's encoder cannot.
        RefusalCase{"lc_plus_lp_above_4", {"--lc", "8", "--lp", "4", "--pb", "4"}, RefusalCase::normal,
                    "needs lc + lp <= 4"},
        RefusalCase{"dictionary_too_small", {"--dict", "4095"}, RefusalCase::normal,
                    "dictionary size 4095 is outside 4096 to 1610612736 bytes"},
        RefusalCase{"preset_10", {"--preset", "10"}, RefusalCase::normal, "preset 10 is outside 0-9"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Mkpayload, RefusesMalformedNumbers) {
    ScratchDir dir;
    tool_run::write_bytes(dir / "kernel.bin", tool_run::kernel_like(100));
    // No digits, a sign, trailing characters, and 2^32, the first value that no longer fits in 32
    // bits.
    for (const char *value : {"", "-1", "12x", "0x100000000"}) {
        const auto run = tool_run::run({tool_run::tool("mkpayload"), "--dict", value, dir / "kernel.bin",
                                        dir / "payload.lzma"}, dir);
        EXPECT_EQ(run.exit_code, 1) << value;
        EXPECT_NE(run.err.find("is not a 32-bit number"), std::string::npos) << run.err;
    }
    // Checked once after all four runs: none of them may leave an output.
    EXPECT_EQ(dir.names(), std::set<std::string>{"kernel.bin"});
}

// The check that guards mkpayload's output catches a stream that does not
// give the kernel back through the loader's decoder.
TEST(PayloadCheck, CatchesStreamsThatDoNotDecodeToTheKernel) {
    // Calls the library directly, because the test needs to damage a stream and hand it to the
    // check itself.
    const Bytes kernel = tool_run::kernel_like(50000, 5);
    const payload::EncodeResult good = payload::encode(kernel, payload::Settings{});
    ASSERT_EQ(good.error, "");
    // The undamaged stream must pass first; otherwise the failures below would not show that the
    // damage was found.
    EXPECT_EQ(payload::check(good.stream, kernel), "");

    Bytes other_kernel = kernel;
    // Changes one bit at a known place, so the message can be checked for the exact offset.
    other_kernel[40000] ^= 1;
    Bytes damaged = good.stream;
    damaged[damaged.size() / 2] ^= 0x55;
    Bytes bad_size = good.stream;
    // Byte 5 is the lowest byte of the size field: 50000 is 0xC350, and flipping its lowest bit
    // gives 0xC351 = 50001.
    bad_size[5] ^= 1;
    Bytes bad_properties = good.stream;
    // 225 is the first invalid value, as the largest valid byte is 8 + 9 * 4 + 45 * 4 = 224.
    bad_properties[0] = 225;
    const Bytes cut(good.stream.begin(), good.stream.end() - 100);
    // One byte short of the 13-byte header.
    const Bytes header_only(good.stream.begin(), good.stream.begin() + 12);
    // The cases hold references, so the streams and kernels above must outlive the array. For
    // damaged and cut data only the common prefix of the message is expected, not a particular
    // decoder result.
    struct Case {
        const char *name;
        const Bytes &stream;
        const Bytes &kernel;
        const char *message;
    } cases[] = {
        {"other kernel", good.stream, other_kernel, "differs from the kernel image at byte 40000"},
        {"damaged data", damaged, kernel, "decode check:"},
        {"size field", bad_size, kernel, "the header declares 50001 bytes"},
        {"properties", bad_properties, kernel, "refuses properties byte 225"},
        {"cut short", cut, kernel, "decode check:"},
        {"no header", header_only, kernel, "shorter than its 13-byte header"},
    };
    for (const Case &c : cases) {
        const std::string error = payload::check(c.stream, c.kernel);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Payload, DeclaredDictionarySize) {
    // Sizes round up to the next 2^n or 2^n + 2^(n-1). After 4096 come 4096 + 2048 = 6144 and then
    // 8192, so 4097 becomes 6144 and 6145 becomes 8192. The last pair, 3 << 29 = 1,610,612,736, is
    // the largest dictionary mkpayload accepts and stays as it is.
    const uint32_t cases[][2] = {{4096, 4096},         {4097, 6144},        {6144, 6144},
                                 {6145, 8192},         {8u << 20, 8u << 20}, {5000000, 6u << 20},
                                 {(3u << 29), (3u << 29)}};
    for (const auto &c : cases) EXPECT_EQ(payload::declared_dictionary_size(c[0]), c[1]) << c[0];
}

}  // namespace
