// Writes the fuzz target's seed corpus into the directory given: streams from
// liblzma and from the test encoder, each framed as the target reads its
// input (properties byte, 3-byte output size, stream), among them the
// contract's edge cases.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lzma/symbol_encoder.hpp"
#include "tests/lzma/test_support.hpp"

namespace {

using namespace lzma_test;

int count = 0;

void seed(const std::string &dir, lzma_params p, uint32_t out_size, const bytes &stream) {
    bytes input;
    input.reserve(4 + stream.size());
    for (uint8_t b : {p.properties_byte(), uint8_t(out_size), uint8_t(out_size >> 8), uint8_t(out_size >> 16)})
        input.push_back(b);
    input.insert(input.end(), stream.begin(), stream.end());
    std::ofstream(dir + "/seed-" + std::to_string(count++), std::ios::binary)
        .write(reinterpret_cast<const char *>(input.data()), std::streamsize(input.size()));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const lzma_params params[] = {{3, 0, 2}, {1, 2, 2}, {0, 0, 0}, {0, 4, 4}, {8, 4, 4}, {4, 0, 0}};
    const bytes samples[] = {text_bytes(700, 1), mixed_bytes(3000, 2), random_bytes(300, 3),
                             bytes(2000, 0), mips_binary("ld.so.1", 4000)};
    for (const auto &p : params)
        for (const auto &data : samples) {
            if (data.empty())
                continue;
            for (bool marker : {false, true}) {
                uint32_t out_size = uint32_t(data.size() + (marker ? 64 : 0));
                if (p.lc + p.lp <= 4)
                    seed(dir, p, out_size, liblzma_compress(data, p, marker));
                seed(dir, p, out_size, greedy_compress(data, p, marker));
            }
        }

    // Edge cases: marker first, a match or short repeat first, a distance
    // to the first byte and one further, the final normalisation one byte
    // short, a smaller output size than the data hold.
    const lzma_params image{1, 2, 2};
    {
        symbol_encoder e(image);
        e.end_marker();
        seed(dir, image, 100, e.finish());
    }
    {
        symbol_encoder e(image);
        e.short_rep();
        seed(dir, image, 1, e.finish());
    }
    {
        symbol_encoder e(image);
        e.match(1, 2);
        seed(dir, image, 2, e.finish());
    }
    for (uint32_t d : {40u, 41u}) {
        symbol_encoder e(image);
        e.literals(text_bytes(40, 4));
        e.match(d, 10);
        e.rep(0, 5);
        seed(dir, image, 55, e.finish());
    }
    {
        symbol_encoder e(image);
        e.literals(text_bytes(100, 5));
        e.end_marker();
        seed(dir, image, 200, e.finish(-1));
        seed(dir, image, 50, e.finish(16, 0xFF));
    }
    return 0;
}
