// Emulated benchmark program for the loader's decoder: decodes an LZMA-alone
// file with LzmaDecode, the workspace in this program's BSS.
#include <stdint.h>

#include "lzma/LzmaDecode.hpp"

namespace {
// Room for lc + lp up to 4 (the benchmark payload uses 3).
CProb workspace[LzmaGetNumProbs(4, 0)];
}  // namespace

extern "C" void bench_decode(const uint8_t *file, uint32_t file_size, uint8_t *out, uint32_t out_size,
                             uint32_t *results)
{
    CLzmaDecoderState state;
    results[1] = 0;
    results[2] = 0;
    if (file_size < 13 || LzmaDecodeProperties(&state.Properties, file, 5) != LZMA_RESULT_OK ||
        state.Properties.lc + state.Properties.lp > 4) {
        results[0] = 2;
        return;
    }
    state.Probs = workspace;
    results[0] = LzmaDecode(&state, file + 13, file_size - 13, &results[1], out, out_size, &results[2]);
}
