// Writes the payload streams that the boot tests join into loader images:
// good streams of several kernel sizes and the bad payloads the loader must
// refuse or fail on.
//
//   make-variants KERNEL OUTDIR
//
// KERNEL is a small runnable kernel image. Every stream is LZMA-alone with
// lc 1, lp 2, pb 2 and the size field set as each case needs.
#include <lzma.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzma/LzmaDecode.hpp"

namespace {

using bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string &message) {
    fprintf(stderr, "make-variants: %s\n", message.c_str());
    exit(1);
}

bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const bytes &data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (!out)
        fail("cannot write " + path);
}

// The alone encoder writes the all-ones size and ends the data with an
// end-of-stream marker.
bytes compress(const bytes &kernel) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.lc = 1;
    options.lp = 2;
    options.pb = 2;
    options.dict_size = 8u << 20;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        fail("encoder set-up failed");
    bytes out(kernel.size() + kernel.size() / 2 + 4096);
    stream.next_in = kernel.data();
    stream.avail_in = kernel.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
        fail("compression failed");
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

void set_size(bytes &stream, uint64_t size) {
    for (int i = 0; i < 8; i++)
        stream[5 + i] = uint8_t(size >> (8 * i));
}

bytes with_size(const bytes &kernel, uint64_t size) {
    bytes stream = compress(kernel);
    set_size(stream, size);
    return stream;
}

int decode(const bytes &stream, uint32_t size) {
    CLzmaDecoderState state;
    if (LzmaDecodeProperties(&state.Properties, stream.data(), 5) != LZMA_RESULT_OK)
        return LZMA_RESULT_DATA_ERROR;
    std::vector<CProb> cells(LzmaGetNumProbs(state.Properties.lc, state.Properties.lp));
    state.Probs = cells.data();
    bytes out(size);
    uint32_t consumed, produced;
    return LzmaDecode(&state, stream.data() + 13, uint32_t(stream.size() - 13), &consumed, out.data(),
                      size, &produced);
}

// Damages the data from its middle on until the decoder reports a data
// error, so the case fails the same way on every build.
bytes corrupted(const bytes &kernel) {
    const bytes good = with_size(kernel, kernel.size());
    for (size_t at = 13 + (good.size() - 13) / 2; at < good.size(); at++) {
        bytes bad = good;
        for (size_t i = at; i < bad.size() && i < at + 8; i++)
            bad[i] ^= 0xA5;
        if (decode(bad, uint32_t(kernel.size())) == LZMA_RESULT_DATA_ERROR)
            return bad;
    }
    fail("no corruption gives a data error");
}

bytes pattern(size_t size) {
    bytes data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = uint8_t(i * 7 + 3);
    return data;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3)
        fail("usage: make-variants KERNEL OUTDIR");
    const bytes kernel = read_file(argv[1]);
    const std::string dir = argv[2];
    auto put = [&](const char *name, const bytes &stream) { write_file(dir + "/" + name + ".lzma", stream); };

    put("small", with_size(kernel, kernel.size()));
    for (size_t size : {1, 32, 33})
        put(("size" + std::to_string(size)).c_str(), with_size(pattern(size), size));
    // The data end with a marker well before the declared size.
    put("marker-early", with_size(kernel, kernel.size() + 4096));

    bytes properties = with_size(kernel, kernel.size());
    properties[0] = 225;
    put("properties225", properties);

    bytes truncated = with_size(kernel, kernel.size());
    truncated.resize(13 + (truncated.size() - 13) / 2);
    put("truncated", truncated);
    put("corrupted", corrupted(kernel));

    put("size0", with_size(kernel, 0));
    put("size-over", with_size(kernel, 24772609));
    put("size-ones", with_size(kernel, ~uint64_t(0)));
    return 0;
}
