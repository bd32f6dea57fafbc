/*
 * Turns a kernel image and encoder settings into a 13-byte header plus raw LZMA data, then proves
 * the result by decoding it again. encode expects settings that settings_error has accepted, and
 * writes the header itself because liblzma's raw encoder emits only the compressed data. check
 * reads that header back and runs LzmaDecode, which shares no code with liblzma, over the rest.
 * Failures travel as text, an empty string meaning success.
 */
#include "image/payload.hpp"

#include <lzma.h>

#include <cstring>
#include <memory>

#include "lzma/LzmaDecode.hpp"

namespace payload {
namespace {

// liblzma's LZMA1 encoder limits.
constexpr uint32_t encoder_lclp_max = LZMA_LCLP_MAX;  // lc + lp
constexpr uint32_t encoder_dictionary_min = LZMA_DICT_SIZE_MIN;
constexpr uint32_t encoder_dictionary_max = (1u << 30) + (1u << 29);

std::string liblzma_result(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_OPTIONS_ERROR: return "settings not supported";
    case LZMA_PROG_ERROR: return "invalid arguments";
    default: return "error " + std::to_string(int(ret));
    }
}

// Lowest byte first: 8 MiB, 0x00800000, in 4 bytes becomes 00 00 80 00.
void put_le(uint8_t *at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint64_t get_le(const uint8_t *at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

struct StreamEnd {
    void operator()(lzma_stream *stream) const { lzma_end(stream); }
};

}  // namespace

// Computed in 64 bits so that huge settings cannot wrap round to an acceptable value. The defaults
// lc 1, lp 2, pb 2 give 1 + 18 + 90 = 109.
uint64_t properties_byte(const Settings &s) {
    return uint64_t(s.lc) + 9 * uint64_t(s.lp) + 45 * uint64_t(s.pb);
}

std::string settings_error(const Settings &s) {
    const std::string lclppb = "lc " + std::to_string(s.lc) + ", lp " + std::to_string(s.lp) +
                               ", pb " + std::to_string(s.pb);
    const uint64_t properties = properties_byte(s);
    if (properties >= properties_limit)
        return "properties byte " + std::to_string(properties) + " (lc + 9*lp + 45*pb) from " +
               lclppb + " is not below " + std::to_string(properties_limit) +
               ": the loader refuses it";
    // The byte alone cannot catch these: lc 9 with lp 0 and pb 0 gives 9, below the limit, yet the
    // decoder would take it apart as lc 0, lp 1.
    if (s.lc > 8 || s.lp > 4 || s.pb > 4)
        return lclppb + " is outside the format's ranges (lc 0-8, lp 0-4, pb 0-4)";
    if (uint64_t(s.lc) + s.lp > encoder_lclp_max)
        return lclppb + ": the LZMA encoder (liblzma) needs lc + lp <= " +
               std::to_string(encoder_lclp_max);
    if (s.dictionary_size < encoder_dictionary_min || s.dictionary_size > encoder_dictionary_max)
        return "dictionary size " + std::to_string(s.dictionary_size) + " is outside " +
               std::to_string(encoder_dictionary_min) + " to " +
               std::to_string(encoder_dictionary_max) +
               " bytes, the LZMA encoder's (liblzma) range";
    if (s.preset > 9) return "preset " + std::to_string(s.preset) + " is outside 0-9";
    return "";
}

uint32_t declared_dictionary_size(uint32_t size) {
    // Same rounding as liblzma's own LZMA-alone encoder: keep the top bit and
    // the one below it, round the rest up.
    uint32_t d = size - 1;
    // A shift by 1 is left out because it would copy the top bit into the one below; these shifts
    // fill only the lower bits. For 5 MiB, 0x4FFFFF becomes 0x5FFFFF and the result is 0x600000, 6
    // MiB.
    d |= d >> 2;
    d |= d >> 3;
    d |= d >> 4;
    d |= d >> 8;
    d |= d >> 16;
    return d + 1;
}

EncodeResult encode(std::span<const uint8_t> kernel, const Settings &settings) {
    EncodeResult result;
    lzma_options_lzma options;
    // Returns true on failure. The preset fills the whole structure, so it must come before the
    // assignments below, which override parts of it.
    if (lzma_lzma_preset(&options, settings.preset | (settings.extreme ? LZMA_PRESET_EXTREME : 0))) {
        result.error = "liblzma has no preset " + std::to_string(settings.preset);
        return result;
    }
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    options.dict_size = settings.dictionary_size;
    // The extended LZMA1 filter writes the data without an end-of-stream
    // marker unless asked for one; the header then carries the real size.
    options.ext_flags = settings.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_set_ext_size(options, kernel.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                                   {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream_state = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_raw_encoder(&stream_state, filters);
    if (ret != LZMA_OK) {
        result.error = "liblzma cannot start the LZMA encoder: " + liblzma_result(ret);
        return result;
    }
    // From here on, each return frees the encoder's internal memory; the lzma_stream itself stays
    // on the stack.
    std::unique_ptr<lzma_stream, StreamEnd> owner(&stream_state);

    std::vector<uint8_t> &stream = result.stream;
    stream.resize(header_size + kernel.size() / 2 + 4096);
    stream[0] = uint8_t(properties_byte(settings));
    put_le(&stream[1], declared_dictionary_size(settings.dictionary_size), 4);
    put_le(&stream[5], kernel.size(), 8);

    stream_state.next_in = kernel.data();
    stream_state.avail_in = kernel.size();
    size_t written = header_size;
    for (;;) {
        // The initial size is a guess that poorly compressible data can exceed. Growing may move
        // the buffer, so next_out is set again from written on each round.
        if (written == stream.size()) stream.resize(stream.size() * 2);
        stream_state.next_out = stream.data() + written;
        stream_state.avail_out = stream.size() - written;
        // All input is supplied up front, so LZMA_FINISH applies from the first call; LZMA_OK then
        // means more output is to come.
        ret = lzma_code(&stream_state, LZMA_FINISH);
        written = stream.size() - stream_state.avail_out;
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) {
            result.error = "liblzma's LZMA encoder failed: " + liblzma_result(ret);
            result.stream.clear();
            return result;
        }
    }
    stream.resize(written);
    return result;
}

std::string check(std::span<const uint8_t> stream, std::span<const uint8_t> kernel) {
    if (stream.size() < header_size)
        return "decode check: the stream is " + std::to_string(stream.size()) +
               " bytes, shorter than its " + std::to_string(header_size) + "-byte header";
    CLzmaDecoderState state;
    if (LzmaDecodeProperties(&state.Properties, stream.data(), 5) != LZMA_RESULT_OK)
        return "decode check: the decoder refuses properties byte " + std::to_string(stream[0]);
    const uint64_t declared = get_le(&stream[5], 8);
    // LzmaDecode is never given this field, and the output buffer is sized from kernel, so a wrong
    // length would otherwise go unnoticed.
    if (declared != kernel.size())
        return "decode check: the header declares " + std::to_string(declared) +
               " bytes, the kernel image has " + std::to_string(kernel.size());
    // The decoder initialises these cells but only borrows the pointer, so workspace must outlive
    // the call. With lc 3 and lp 0 it needs 1846 + 768 * 8 = 7990 cells.
    std::vector<CProb> workspace(LzmaGetNumProbs(state.Properties.lc, state.Properties.lp));
    state.Probs = workspace.data();
    std::vector<uint8_t> decoded(kernel.size());
    uint32_t consumed = 0;
    uint32_t produced = 0;
    const int result = LzmaDecode(&state, stream.data() + header_size,
                                  uint32_t(stream.size() - header_size), &consumed,
                                  decoded.data(), uint32_t(decoded.size()), &produced);
    if (result != LZMA_RESULT_OK)
        return "decode check: the loader's decoder reports a data error after " +
               std::to_string(produced) + " of " + std::to_string(kernel.size()) + " bytes";
    // An end-of-stream marker met early still gives LZMA_RESULT_OK, so the length needs its own
    // test.
    if (produced != kernel.size())
        return "decode check: the loader's decoder stops after " + std::to_string(produced) +
               " of " + std::to_string(kernel.size()) + " bytes";
    if (std::memcmp(decoded.data(), kernel.data(), kernel.size()) != 0) {
        // The search needs no bound: the sizes are equal and memcmp has found a difference.
        size_t at = 0;
        while (decoded[at] == kernel[at]) ++at;
        return "decode check: the decoded kernel differs from the kernel image at byte " +
               std::to_string(at);
    }
    return "";
}

}  // namespace payload
