// liblzma as the reference, guarded buffers and sample data for the decoder's
// tests.
#include "tests/lzma/test_support.hpp"

#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "lzma/LzmaDecode.hpp"

namespace lzma_test {

namespace {

// The preset fills in the fields not set here, such as the dictionary size and match finder
// settings, so it has to come before lc, lp and pb, which it would otherwise overwrite.
// lzma_lzma_preset returns true on failure. Callers set ext_flags themselves.
lzma_options_lzma reference_options(lzma_params params, uint32_t preset) {
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, preset))
        throw std::runtime_error("liblzma: bad preset");
    opt.lc = params.lc;
    opt.lp = params.lp;
    opt.pb = params.pb;
    return opt;
}

// Runs a raw coder over the whole input; output grows as needed up to limit.
lzma_ret run_coder(lzma_stream &strm, const uint8_t *in, size_t in_size, bytes &out, size_t limit,
                   size_t &consumed) {
    // The buffer is allocated once at its full limit and is not enlarged later; at least one byte
    // keeps avail_out nonzero at the start.
    out.assign(std::max<size_t>(limit, 1), 0);
    strm.next_in = in;
    strm.avail_in = in_size;
    strm.next_out = out.data();
    strm.avail_out = out.size();
    lzma_ret ret;
    // LZMA_FINISH fits from the first call because all the input is already present. Truncated
    // input cannot loop forever: liblzma answers repeated calls without progress with
    // LZMA_BUF_ERROR. A full buffer can end the loop with ret still LZMA_OK, which both callers
    // count as failure.
    do {
        ret = lzma_code(&strm, LZMA_FINISH);
    } while (ret == LZMA_OK && strm.avail_out != 0);
    consumed = in_size - strm.avail_in;
    out.resize(out.size() - strm.avail_out);
    return ret;
}

}  // namespace

bytes liblzma_compress(const bytes &data, lzma_params params, bool end_marker, uint32_t preset) {
    lzma_options_lzma opt = reference_options(params, preset);
    opt.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK)
        throw std::runtime_error("liblzma: encoder refused the options");
    bytes out;
    size_t consumed = 0;
    // Room for data that does not compress: 800 input bytes give a limit of 800 + 100 + 64 = 964.
    lzma_ret ret = run_coder(strm, data.data(), data.size(), out, data.size() + data.size() / 8 + 64, consumed);
    // Freed before ret is checked, so the throw below does not leak the coder's memory.
    lzma_end(&strm);
    if (ret != LZMA_STREAM_END)
        throw std::runtime_error("liblzma: compression failed");
    return out;
}

liblzma_result liblzma_decode(const uint8_t *stream, size_t size, lzma_params params, size_t out_size) {
    lzma_options_lzma opt = reference_options(params, 0);
    // The dictionary never goes below liblzma's minimum: an out_size of 100 still gets
    // LZMA_DICT_SIZE_MIN.
    opt.dict_size = uint32_t(std::max<size_t>(out_size, LZMA_DICT_SIZE_MIN));
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(opt, uint64_t(out_size));
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    liblzma_result result;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
        throw std::runtime_error("liblzma: decoder refused the options");
    // A private copy, because the caller's stream is const and its first byte is replaced.
    bytes in(stream, stream + size);
    if (!in.empty())
        in[0] = 0;
    // One byte of room beyond out_size: liblzma must stop at out_size by
    // itself.
    lzma_ret ret = run_coder(strm, in.data(), in.size(), result.output, out_size + 1, result.consumed);
    lzma_end(&strm);
    result.ok = ret == LZMA_STREAM_END;
    return result;
}

// Rounds size up to whole pages, adds a page on each side and places the data against the rear
// one. With 4096-byte pages and size 100, body is 4096, the mapping 12288, and data_ is at offset
// 8092, so its end is 8192, where the rear page starts. The data touch the front page only if size
// is a multiple of the page size. For size 0, data_ points at an inaccessible page.
guarded_buffer::guarded_buffer(size_t size) : size_(size) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t body = (size + page - 1) / page * page;
    map_size_ = body + 2 * page;
    // Everything starts inaccessible; only the body is opened below, so both outer pages stay
    // closed.
    void *p = mmap(nullptr, map_size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t *>(p);
    if (body != 0 && mprotect(map_ + page, body, PROT_READ | PROT_WRITE) != 0)
        throw std::runtime_error("mprotect failed");
    data_ = map_ + page + body - size;
}

guarded_buffer::~guarded_buffer() { munmap(map_, map_size_); }

decode_result decode_guarded(const bytes &stream, uint8_t properties, uint32_t out_size, uint8_t out_fill) {
    decode_result result;
    CLzmaDecoderState state;
    // Rejected properties return the defaults: status -1, zero counts and an empty output.
    if (LzmaDecodeProperties(&state.Properties, &properties, 1) != LZMA_RESULT_OK)
        return result;
    uint32_t cells = LzmaGetNumProbs(state.Properties.lc, state.Properties.lp);
    // The end is page-aligned and the size a multiple of sizeof(CProb), so the start is aligned
    // for CProb too.
    guarded_buffer workspace(cells * sizeof(CProb));
    guarded_buffer in(stream.size());
    guarded_buffer out(out_size);
    // Garbage in the workspace: the decoder sets it up itself.
    std::memset(workspace.data(), 0x5A, workspace.size());
    if (!stream.empty())
        std::memcpy(in.data(), stream.data(), stream.size());
    // A known fill lets a test tell which output bytes the decoder left alone.
    std::memset(out.data(), out_fill, out_size);
    state.Probs = reinterpret_cast<CProb *>(workspace.data());
    result.status = LzmaDecode(&state, in.data(), uint32_t(stream.size()), &result.consumed, out.data(),
                               out_size, &result.produced);
    result.output.assign(out.data(), out.data() + out_size);
    return result;
}

// Uses raw mt19937 values, whose sequence the C++ standard fixes, rather than a distribution,
// whose results may differ between libraries.
bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out(size);
    for (auto &b : out)
        b = uint8_t(rng());
    return out;
}

bytes text_bytes(size_t size, uint32_t seed) {
    static const char *const words[] = {
        "the",    "kernel", "loader", "decompresses", "image",  "into",   "memory", "and",
        "jumps",  "to",     "its",    "first",        "byte",   "with",   "four",   "arguments",
        "from",   "boot",   "monitor", "cache",       "line",   "write",  "back",   "serial",
        "console", "prints", "a",     "banner",       "stream", "header", "size",   "of",
        "range",  "coder",  "match",  "literal",      "distance", "length", "state", "bits",
    };
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        // Sentences have 3 to 14 words.
        unsigned n = 3 + rng() % 12;
        for (unsigned i = 0; i < n; i++) {
            std::string w = words[rng() % std::size(words)];
            if (i == 0)
                w[0] = char(w[0] - 'a' + 'A');
            text += w;
            text += i + 1 == n ? (rng() % 4 == 0 ? ".\n" : ". ") : " ";
        }
    }
    // The last sentence usually overshoots, so the text may stop in the middle of a word.
    text.resize(size);
    return bytes(text.begin(), text.end());
}

bytes mixed_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < size) {
        size_t n = 1 + rng() % 700;
        bytes part;
        switch (rng() % 4) {
        case 0: part = text_bytes(n, rng()); break;
        case 1: part.assign(n, 0); break;
        case 2: part = random_bytes(n, rng()); break;
        default:
            // Repeats an earlier block. At 16 bytes, from is 0..7, leaving at least 9 bytes to
            // copy. With less output part stays empty and the loop draws again; the other cases
            // add at least one byte, so it still ends.
            if (out.size() >= 16) {
                size_t from = rng() % (out.size() - 8);
                size_t len = std::min<size_t>(n, out.size() - from);
                // Copied into part first, since inserting a vector's own range into itself is not
                // allowed.
                part.assign(out.begin() + ptrdiff_t(from), out.begin() + ptrdiff_t(from + len));
            }
            break;
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(size);
    return out;
}

bytes mips_binary(const std::string &name, size_t max_size) {
    std::ifstream in("/usr/mips-linux-gnu/lib/" + name, std::ios::binary);
    // The whole file is read before the cut, so max_size bounds the result, not the reading. A
    // file that failed to open reads as empty.
    bytes data(std::istreambuf_iterator<char>(in), {});
    if (data.size() > max_size)
        data.resize(max_size);
    return data;
}

}  // namespace lzma_test
