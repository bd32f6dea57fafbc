// One-call LZMA decoder: a whole LZMA stream from memory into memory, the
// output buffer serving as the only window.
//
// Freestanding: no library calls, no heap, no globals. The same source builds
// for the loader and for the host tools and tests.
#pragma once
#include <stdint.h>

#define LZMA_RESULT_OK 0
#define LZMA_RESULT_DATA_ERROR 1

// Probability cells are 32 bits wide.
typedef uint32_t CProb;

struct CLzmaProperties {
    uint32_t lc;  // literal context bits, 0..8
    uint32_t lp;  // literal position bits, 0..4
    uint32_t pb;  // position bits, 0..4
};

// The decoder's state record: lc, lp, pb, then the probability workspace.
struct CLzmaDecoderState {
    CLzmaProperties Properties;
    CProb *Probs;
};

extern "C" {

// Cells the workspace needs for the given lc and lp.
constexpr uint32_t LzmaGetNumProbs(uint32_t lc, uint32_t lp) { return 1846 + (768u << (lc + lp)); }

// Splits properties byte propsData[0] into lc, lp, pb. A byte of 225 or more,
// or a size below 1, gives LZMA_RESULT_DATA_ERROR. Only byte 0 is examined.
int LzmaDecodeProperties(CLzmaProperties *propsRes, const unsigned char *propsData, int size);

// Decodes inStream[0, inSize) into outStream[0, outSize). Stops when outSize
// bytes are written or at an end-of-stream marker. Sets every workspace cell
// to 1024 first. Returns LZMA_RESULT_OK or LZMA_RESULT_DATA_ERROR; the counts
// of bytes consumed and produced are stored through the two pointers.
int LzmaDecode(const CLzmaDecoderState *vs,
               const unsigned char *inStream, uint32_t inSize, uint32_t *inSizeProcessed,
               unsigned char *outStream, uint32_t outSize, uint32_t *outSizeProcessed);

}  // extern "C"
