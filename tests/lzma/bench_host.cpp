// Host throughput of the loader's decoder against liblzma and the LZMA SDK
// 9.22 decoder, on the same payload in the same run.
//
//   bench_host PAYLOAD.bin PAYLOAD.lzma [ROUNDS]
//
// Each round decodes the whole LZMA-alone file memory to memory with each of
// the three decoders in turn (interleaved, so drifts of the machine hit all
// three alike) and checks every output against PAYLOAD.bin. Prints the median
// throughput in MB/s (10^6 output bytes per second) of each, and the ratio of
// ours to liblzma's.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzma/LzmaDecode.hpp"
#include "tests/lzma/bench_sdk922.hpp"

namespace {

std::vector<uint8_t> read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_host: cannot read %s\n", path);
        std::exit(1);
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void fail(const char *decoder, const char *what)
{
    std::fprintf(stderr, "bench_host: %s: %s\n", decoder, what);
    std::exit(1);
}

bool decode_ours(const std::vector<uint8_t> &file, std::vector<uint8_t> &out)
{
    CLzmaDecoderState state;
    if (LzmaDecodeProperties(&state.Properties, file.data(), 5) != LZMA_RESULT_OK)
        return false;
    static std::vector<CProb> workspace;
    workspace.resize(LzmaGetNumProbs(state.Properties.lc, state.Properties.lp));
    state.Probs = workspace.data();
    uint32_t in_used = 0, out_written = 0;
    int result = LzmaDecode(&state, file.data() + 13, file.size() - 13, &in_used,
                            out.data(), out.size(), &out_written);
    return result == LZMA_RESULT_OK && out_written == out.size();
}

bool decode_liblzma(const std::vector<uint8_t> &file, std::vector<uint8_t> &out)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
        return false;
    stream.next_in = file.data();
    stream.avail_in = file.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    bool ok = (ret == LZMA_STREAM_END || ret == LZMA_OK) && stream.total_out == out.size();
    lzma_end(&stream);
    return ok;
}

bool decode_sdk922(const std::vector<uint8_t> &file, std::vector<uint8_t> &out)
{
    return sdk922_decode(file.data(), file.size(), out.data(), out.size());
}

struct decoder {
    const char *name;
    bool (*decode)(const std::vector<uint8_t> &, std::vector<uint8_t> &);
    std::vector<uint8_t> out;
    std::vector<double> seconds;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: bench_host PAYLOAD.bin PAYLOAD.lzma [ROUNDS]\n");
        return 2;
    }
    const std::vector<uint8_t> expected = read_file(argv[1]);
    const std::vector<uint8_t> file = read_file(argv[2]);
    const int rounds = argc == 4 ? std::atoi(argv[3]) : 21;
    if (file.size() < 13 + 5 || expected.empty())
        fail("payload", "file too short");

    decoder decoders[] = {
        {"ours", decode_ours, {}, {}},
        {"liblzma", decode_liblzma, {}, {}},
        {"9.22", decode_sdk922, {}, {}},
    };
    for (decoder &d : decoders)
        d.out.assign(expected.size(), 0);  // touched before timing starts

    for (int round = 0; round < rounds; round++) {
        for (decoder &d : decoders) {
            std::memset(d.out.data(), 0, d.out.size());
            auto start = std::chrono::steady_clock::now();
            bool ok = d.decode(file, d.out);
            auto stop = std::chrono::steady_clock::now();
            if (!ok)
                fail(d.name, "decoding failed");
            if (d.out != expected)
                fail(d.name, "output differs from the payload");
            d.seconds.push_back(std::chrono::duration<double>(stop - start).count());
        }
    }

    double mbps[3];
    for (int i = 0; i < 3; i++)
        mbps[i] = expected.size() / median(decoders[i].seconds) / 1e6;
    std::printf("host payload: %zu bytes from %zu compressed, %d rounds, median of each\n",
                expected.size(), file.size(), rounds);
    std::printf("host: ours %.1f MB/s, liblzma %.1f MB/s, 9.22 %.1f MB/s, ours/liblzma %.2f\n",
                mbps[0], mbps[1], mbps[2], mbps[0] / mbps[1]);
    return 0;
}
