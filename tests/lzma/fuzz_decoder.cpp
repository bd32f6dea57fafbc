// libFuzzer target for LzmaDecode. An input is
//
//     properties byte | output size, 3 bytes little-endian (18 bits used) | stream
//
// Input, output and workspace each end at an inaccessible page, and the bytes
// in front of them are poisoned for AddressSanitizer, so any access outside
// them is caught. The result must be one the contract allows; a changed first
// stream byte must change nothing; and wherever liblzma's raw LZMA1 decoder
// (told the output size, with a dictionary at least that large) decodes the
// stream, the decoder must produce the same bytes. The decoder's branching
// form (the loader's), linked in under other names, must give exactly the
// same call as the host's branch-free form.
//
// Inputs whose lc + lp exceed 8 are skipped: the call sets up 768 << (lc + lp)
// workspace cells first, and with every compare instrumented that setup alone
// would take most of the run time. The sanitizer test covers lc 8, lp 4.
#include <sanitizer/asan_interface.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lzma/LzmaDecode.hpp"
#include "tests/lzma/test_support.hpp"

// The decoder's branching form, built from the same source under these names.
extern "C" int LzmaDecodeBranching(const CLzmaDecoderState *vs, const unsigned char *inStream, uint32_t inSize,
                                   uint32_t *inSizeProcessed, unsigned char *outStream, uint32_t outSize,
                                   uint32_t *outSizeProcessed);

namespace {

using namespace lzma_test;

using decode_function = decltype(&LzmaDecode);

constexpr uint32_t max_out_size = (1u << 18) - 1;
constexpr size_t max_in_size = 1 << 20;
constexpr uint8_t out_fill = 0xA5;

#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                       \
        }                                                                       \
    } while (0)

// A region of a guarded buffer that ends where the buffer ends; the part in
// front of it is poisoned.
uint8_t *tail_of(guarded_buffer &buffer, size_t size) {
    uint8_t *start = buffer.data() + buffer.size() - size;
    ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());
    ASAN_POISON_MEMORY_REGION(buffer.data(), buffer.size() - size);
    return start;
}

struct outcome {
    int status;
    uint32_t consumed;
    uint32_t produced;
};

outcome run(const CLzmaProperties &props, const uint8_t *stream, size_t size, uint32_t out_size, uint8_t *&out,
            decode_function decode = LzmaDecode) {
    static guarded_buffer workspace_area(LzmaGetNumProbs(8, 4) * sizeof(CProb));
    static guarded_buffer in_area(max_in_size);
    static guarded_buffer out_area(max_out_size);

    // The workspace keeps whatever the previous run left in it.
    size_t cells = LzmaGetNumProbs(props.lc, props.lp);
    CLzmaDecoderState state{props, reinterpret_cast<CProb *>(tail_of(workspace_area, cells * sizeof(CProb)))};
    uint8_t *in = tail_of(in_area, size);
    if (size != 0)
        std::memcpy(in, stream, size);
    out = tail_of(out_area, out_size);
    std::memset(out, out_fill, out_size);

    outcome o{-1, 0xFFFFFFFF, 0xFFFFFFFF};
    o.status = decode(&state, in, uint32_t(size), &o.consumed, out, out_size, &o.produced);
    CHECK(state.Properties.lc == props.lc && state.Properties.lp == props.lp && state.Properties.pb == props.pb);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size - 4 > max_in_size)
        return 0;
    CLzmaProperties props{};
    int prop_status = LzmaDecodeProperties(&props, data, 1);
    if (data[0] >= 225) {
        CHECK(prop_status == LZMA_RESULT_DATA_ERROR);
        return 0;
    }
    CHECK(prop_status == LZMA_RESULT_OK);
    CHECK(props.lc == data[0] % 9u && props.lp == data[0] % 45u / 9 && props.pb == data[0] / 45u);
    if (props.lc + props.lp > 8)
        return 0;
    uint32_t out_size = (data[1] | data[2] << 8 | uint32_t(data[3]) << 16) & max_out_size;
    const uint8_t *stream = data + 4;
    size_t in_size = size - 4;

    uint8_t *out = nullptr;
    outcome o = run(props, stream, in_size, out_size, out);
    CHECK(o.status == LZMA_RESULT_OK || o.status == LZMA_RESULT_DATA_ERROR);
    CHECK(o.consumed <= in_size);
    CHECK(o.produced <= out_size);
    if (in_size < 5)
        CHECK(o.status == LZMA_RESULT_DATA_ERROR && o.produced == 0);
    if (o.status == LZMA_RESULT_OK)
        CHECK(o.consumed >= 5);
    // Nothing past the bytes produced is written. (One library compare
    // rather than a loop: every compare in this file is instrumented.)
    static uint8_t fill_bytes[max_out_size];
    if (fill_bytes[0] != out_fill)
        std::memset(fill_bytes, out_fill, sizeof fill_bytes);
    CHECK(std::memcmp(out + o.produced, fill_bytes, out_size - o.produced) == 0);
    const uint8_t *first_out = out;
    static uint8_t saved[max_out_size];
    std::memcpy(saved, first_out, out_size);

    // liblzma where it takes these parameters (lc + lp at most 4).
    if (props.lc + props.lp <= 4) {
        liblzma_result ref = liblzma_decode(stream, in_size, {props.lc, props.lp, props.pb}, out_size);
        // Up to where liblzma stops, for whatever reason, both decode the
        // same symbols: an end-of-stream marker, a distance past the bytes
        // written or input used up stop the decoder at the same byte, and
        // liblzma's end checks come after the last byte.
        CHECK(ref.output.size() <= out_size);
        CHECK(o.produced >= ref.output.size());
        CHECK(std::equal(ref.output.begin(), ref.output.end(), out));
        if (ref.ok) {
            CHECK(ref.output.size() == out_size);
            CHECK(o.produced == out_size);
            CHECK(std::equal(ref.output.begin(), ref.output.end(), out));
            // liblzma does not take the final normalisation's byte; the
            // decoder may run short on exactly that one.
            if (o.status != LZMA_RESULT_OK)
                CHECK(o.consumed == in_size);
        }
    }

    // The first stream byte is never examined: another value there gives
    // the same call. (One input in eight, to keep runs fast.)
    if (in_size >= 1 && (data[1] & 7) == 0) {
        static uint8_t copy[max_in_size];
        std::memcpy(copy, stream, in_size);
        uint8_t *first = nullptr;
        copy[0] = uint8_t(~copy[0]);
        outcome again = run(props, copy, in_size, out_size, first);
        CHECK(again.status == o.status && again.consumed == o.consumed && again.produced == o.produced);
        CHECK(std::memcmp(saved, first, out_size) == 0);
    }

    // The branching form: the same call in every detail.
    uint8_t *branching_out = nullptr;
    outcome b = run(props, stream, in_size, out_size, branching_out, LzmaDecodeBranching);
    CHECK(b.status == o.status && b.consumed == o.consumed && b.produced == o.produced);
    CHECK(std::memcmp(saved, branching_out, out_size) == 0);
    return 0;
}
