// One-call LZMA decoder: range decoder, probability model and the
// literal/match state machine, decoding a whole stream from memory into
// memory. The output buffer is the only window: every match copies bytes this
// call has already written.
//
// The range decoder's state (range, code, input cursor) and the output
// position live in locals of LzmaDecode for the whole call; the compiler keeps
// them in registers. Nothing here calls a library function.
#include "lzma/LzmaDecode.hpp"

namespace {

// Probabilities are 11-bit fractions of 2048; each update moves a cell by
// 1/32 of its distance to the far end.
constexpr uint32_t kNumBitModelTotalBits = 11;
constexpr uint32_t kBitModelTotal = 1u << kNumBitModelTotalBits;
constexpr uint32_t kNumMoveBits = 5;
constexpr CProb kProbInitValue = kBitModelTotal / 2;  // 1024: "no idea yet"
// The highest value a cell reaches: 2017 + ((2048 - 2017) >> 5) is 2017.
constexpr uint32_t kProbMax = kBitModelTotal - (1u << kNumMoveBits) + 1;
static_assert(kProbMax + ((kBitModelTotal - kProbMax) >> kNumMoveBits) == kProbMax, "cell ceiling");

// The range is renormalised (one input byte shifted in) whenever it falls
// below 2^24, before a bit is decoded.
constexpr uint32_t kNumTopBits = 24;

// The literal/match state machine has 12 states: 0..6 after a literal
// (the lower, the longer ago the last match), 7..11 after a match or repeat.
constexpr uint32_t kNumStates = 12;
constexpr uint32_t kNumLitStates = 7;
constexpr uint32_t kNumPosBitsMax = 4;

// Length coder: a choice bit, a second choice bit, then 3-bit trees for
// lengths 2..9 and 10..17 per position state, and one 8-bit tree for 18..273.
constexpr uint32_t kLenNumLowBits = 3;
constexpr uint32_t kLenNumMidBits = 3;
constexpr uint32_t kLenNumHighBits = 8;
constexpr uint32_t kLenNumLowSymbols = 1u << kLenNumLowBits;
constexpr uint32_t kLenNumMidSymbols = 1u << kLenNumMidBits;
constexpr uint32_t kLenChoice = 0;
constexpr uint32_t kLenChoice2 = kLenChoice + 1;
constexpr uint32_t kLenLow = kLenChoice2 + 1;
constexpr uint32_t kLenMid = kLenLow + (kLenNumLowSymbols << kNumPosBitsMax);
constexpr uint32_t kLenHigh = kLenMid + (kLenNumMidSymbols << kNumPosBitsMax);
constexpr uint32_t kNumLenProbs = kLenHigh + (1u << kLenNumHighBits);
static_assert(kNumLenProbs == 514, "length coder layout");

constexpr uint32_t kMatchMinLen = 2;

// Distances: a 6-bit slot per length class (lengths 2, 3, 4, 5 and more),
// then for slots 4..13 reverse trees of extra bits, for slots 14..63 direct
// bits and a 4-bit reverse tree for the lowest bits.
constexpr uint32_t kNumLenToPosStates = 4;
constexpr uint32_t kNumPosSlotBits = 6;
constexpr uint32_t kStartPosModelIndex = 4;
constexpr uint32_t kEndPosModelIndex = 14;
constexpr uint32_t kNumFullDistances = 1u << (kEndPosModelIndex / 2);
constexpr uint32_t kNumAlignBits = 4;

// The workspace, cell offsets in the order of the LZMA SDK's layout.
constexpr uint32_t kIsMatch = 0;
constexpr uint32_t kIsRep = kIsMatch + (kNumStates << kNumPosBitsMax);
constexpr uint32_t kIsRepG0 = kIsRep + kNumStates;
constexpr uint32_t kIsRepG1 = kIsRepG0 + kNumStates;
constexpr uint32_t kIsRepG2 = kIsRepG1 + kNumStates;
constexpr uint32_t kIsRep0Long = kIsRepG2 + kNumStates;
constexpr uint32_t kPosSlot = kIsRep0Long + (kNumStates << kNumPosBitsMax);
constexpr uint32_t kSpecPos = kPosSlot + (kNumLenToPosStates << kNumPosSlotBits);
constexpr uint32_t kAlign = kSpecPos + kNumFullDistances - kEndPosModelIndex;
constexpr uint32_t kLenCoder = kAlign + (1u << kNumAlignBits);
constexpr uint32_t kRepLenCoder = kLenCoder + kNumLenProbs;
constexpr uint32_t kLiteral = kRepLenCoder + kNumLenProbs;
// One literal coder per literal context: 256 cells for a plain literal, then
// 2 x 256 for a literal decoded against the byte at the last match distance.
constexpr uint32_t kLiteralCoderSize = 0x300;

static_assert(kLiteral == 1846, "fixed part of the probability layout");
static_assert(kLiteral + (kLiteralCoderSize << 0) == LzmaGetNumProbs(0, 0),
              "probability layout total, lc + lp = 0");
static_assert(kLiteral + (kLiteralCoderSize << 3) == LzmaGetNumProbs(3, 0),
              "probability layout total, lc + lp = 3");
static_assert(kLiteral + (kLiteralCoderSize << 12) == LzmaGetNumProbs(8, 4),
              "probability layout total, lc + lp = 12");

}  // namespace

int LzmaDecodeProperties(CLzmaProperties *propsRes, const unsigned char *propsData, int size)
{
    if (size < 1)
        return LZMA_RESULT_DATA_ERROR;
    uint32_t b = propsData[0];
    if (b >= 9 * 5 * 5)
        return LZMA_RESULT_DATA_ERROR;
    propsRes->pb = b / 45;
    b %= 45;
    propsRes->lp = b / 9;
    propsRes->lc = b % 9;
    return LZMA_RESULT_OK;
}

// Bit decoding. The macros use the locals range, code, in, inEnd, bound,
// cell and probTotal of LzmaDecode. NORMALIZE takes one input byte when the
// range has fallen below 2^24 (tested as a shift, which needs no constant in
// a register); with the input used up it ends the call with a
// data error.
#define NORMALIZE                                     \
    if ((range >> kNumTopBits) == 0) {                \
        if (in == inEnd)                              \
            goto input_exhausted;                     \
        range <<= 8;                                  \
        code = (code << 8) | *in++;                   \
    }

#define IF_BIT_0(p)                                   \
    cell = *(p);                                      \
    NORMALIZE;                                        \
    bound = (range >> kNumBitModelTotalBits) * cell;  \
    if (code < bound)

#define UPDATE_0(p)                                   \
    range = bound;                                    \
    *(p) = cell + ((probTotal - cell) >> kNumMoveBits);

#define UPDATE_1(p)                                   \
    range -= bound;                                   \
    code -= bound;                                    \
    *(p) = cell - (cell >> kNumMoveBits);

// Bit trees are walked in byte offsets from the tree's base: node i is at
// offset 4i, and a step takes offset o to 2o + 4 * bit. This saves the
// scaling of a node index on every bit.
#define CELL_AT(base, offset) ((CProb *)((unsigned char *)(base) + (offset)))

// Hides a value from the optimiser so that it keeps the value in the form
// given (a byte offset stays a byte offset instead of becoming an index that
// is scaled again on every use).
#define KEEP_FORM(x) __asm__("" : "+r"(x))

// Bit trees are decoded branch-free on processors with conditional moves
// and deep pipelines (the host builds): tree bits are close to coin tosses,
// and there a select costs less than a mispredicted branch. On the loader's
// processor the branches take fewer instructions per bit, so its build keeps
// the branching form. Both give the same bits, cell updates and input
// consumption. The same switch picks the form of the match copy.
#ifndef LZMA_BRANCH_FREE_TREES
#if defined(__x86_64__) || defined(__aarch64__)
#define LZMA_BRANCH_FREE_TREES 1
#else
#define LZMA_BRANCH_FREE_TREES 0
#endif
#endif

#if LZMA_BRANCH_FREE_TREES

// Decodes one bit with the cell value in cell, stored back to *p_, into
// mask_: all ones for a 1, zero for a 0. The selects are written as masks
// (as conditionals the compiler would turn them back into branches). The
// cell update equals UPDATE_0 / UPDATE_1: cells stay within [31, 2017], so
// for a 0 the arithmetic shift of cell - 2017 rounds exactly as
// (2048 - cell) >> 5 does.
#define BRANCH_FREE_BIT(p_, mask_)                                        \
    NORMALIZE;                                                            \
    bound = (range >> kNumBitModelTotalBits) * cell;                      \
    const uint32_t mask_ = 0u - (uint32_t)(code >= bound);                \
    range = bound + ((range - bound - bound) & mask_);                    \
    code -= bound & mask_;                                                \
    *(p_) = cell - (uint32_t)((int32_t)(cell - (~mask_ & kProbMax)) >> kNumMoveBits);

// A tree walk starts with TREE_LOAD of its first node. Each TREE_BIT but the
// last loads both children of its node before the bit is known and keeps the
// one the bit selects, so that the next bit does not wait for a load; the
// last bit of a tree is TREE_LAST_BIT, which loads nothing beyond the tree.
#define TREE_LOAD(base, offset) cell = *CELL_AT(base, offset);

#define TREE_BIT(base, offset)                                            \
    {                                                                     \
        CProb *p_ = CELL_AT(base, offset);                                \
        const uint32_t next_ = offset + offset;                           \
        const CProb child0_ = *CELL_AT(base, next_);                      \
        const CProb child1_ = *CELL_AT(base, next_ + 4);                  \
        BRANCH_FREE_BIT(p_, mask_);                                       \
        offset = next_ + (mask_ & 4);                                     \
        cell = child0_ ^ ((child0_ ^ child1_) & mask_);                   \
    }

#define TREE_LAST_BIT(base, offset)                                       \
    {                                                                     \
        CProb *p_ = CELL_AT(base, offset);                                \
        BRANCH_FREE_BIT(p_, mask_);                                       \
        offset += offset + (mask_ & 4);                                   \
    }

#define REVERSE_BIT(base, offset, value, bitValue)                        \
    {                                                                     \
        CProb *p_ = CELL_AT(base, offset);                                \
        const uint32_t next_ = offset + offset;                           \
        const CProb child0_ = *CELL_AT(base, next_);                      \
        const CProb child1_ = *CELL_AT(base, next_ + 4);                  \
        BRANCH_FREE_BIT(p_, mask_);                                       \
        offset = next_ + (mask_ & 4);                                     \
        cell = child0_ ^ ((child0_ ^ child1_) & mask_);                   \
        value += (bitValue) & mask_;                                      \
    }

#define REVERSE_LAST_BIT(base, offset, value, bitValue)                   \
    {                                                                     \
        CProb *p_ = CELL_AT(base, offset);                                \
        BRANCH_FREE_BIT(p_, mask_);                                       \
        value += (bitValue) & mask_;                                      \
    }

// A literal bit against the match byte. offs is 0x400 while all bits so far
// agreed with the match byte's and 0 after the first difference; the cell is
// at offs + 0x400 * match bit + symbol, so the matched half of the literal
// coder is used until the first difference and the plain half afterwards.
// matchByte starts as 4 times the match byte; each step first doubles it, so
// that the bit being decoded sits at 0x400.
#define BRANCH_FREE_MATCHED_BIT(base)                                     \
    {                                                                     \
        matchByte += matchByte;                                           \
        const uint32_t matchBit = matchByte & offs;                       \
        CProb *p_ = CELL_AT(base, offs + matchBit + symbol);              \
        cell = *p_;                                                       \
        BRANCH_FREE_BIT(p_, mask_);                                       \
        symbol += symbol + (mask_ & 4);                                   \
        offs &= matchBit ^ ~mask_;                                        \
    }

#else

#define TREE_BIT(base, offset)                        \
    {                                                 \
        CProb *p_ = CELL_AT(base, offset);            \
        IF_BIT_0(p_) {                                \
            UPDATE_0(p_);                             \
            offset += offset;                         \
        } else {                                      \
            UPDATE_1(p_);                             \
            offset += offset + 4;                     \
        }                                             \
        KEEP_FORM(offset);                            \
    }

// A step of a reverse bit tree (lowest bit first): the node offset as in
// TREE_BIT, and bitValue added into value for a 1.
#define REVERSE_BIT(base, offset, value, bitValue)    \
    {                                                 \
        CProb *p_ = CELL_AT(base, offset);            \
        IF_BIT_0(p_) {                                \
            UPDATE_0(p_);                             \
            offset += offset;                         \
        } else {                                      \
            UPDATE_1(p_);                             \
            offset += offset + 4;                     \
            value += bitValue;                        \
        }                                             \
    }

// Branching walks load each cell as they reach it.
#define TREE_LOAD(base, offset)
#define TREE_LAST_BIT(base, offset) TREE_BIT(base, offset)
#define REVERSE_LAST_BIT(base, offset, value, bitValue) REVERSE_BIT(base, offset, value, bitValue)

#endif  // LZMA_BRANCH_FREE_TREES

// One step of a literal decoded against the match byte, while every bit so
// far equalled the match byte's: the cell is in the matched half of the
// literal coder, whose base is given, at 0x100 * match bit (in byte offsets
// 0x400 * match bit) plus the tree node. matchByte starts as 4 times the
// match byte; each step first doubles it, so that the bit being decoded sits
// at 0x400. At the first bit that differs, decoding goes on in the plain
// cells at the given label.
#define MATCHED_BIT(base, plainLabel)                 \
    {                                                 \
        matchByte += matchByte;                       \
        const uint32_t matchBit = matchByte & 0x400;  \
        CProb *p_ = CELL_AT(base, matchBit + symbol);  \
        IF_BIT_0(p_) {                                \
            UPDATE_0(p_);                             \
            symbol += symbol;                         \
            if (matchBit != 0)                        \
                goto plainLabel;                      \
        } else {                                      \
            UPDATE_1(p_);                             \
            symbol += symbol + 4;                     \
            if (matchBit == 0)                        \
                goto plainLabel;                      \
        }                                             \
    }

// Length decoding into len (0-based: the match length is len + 2).
#define DECODE_LEN(lenProbs)                                              \
    {                                                                     \
        CProb *base_ = (lenProbs);                                        \
        IF_BIT_0(base_ + kLenChoice) {                                    \
            UPDATE_0(base_ + kLenChoice);                                 \
            base_ += kLenLow + (posState << kLenNumLowBits);              \
            len = 4;                                                      \
            TREE_LOAD(base_, len);                                        \
            TREE_BIT(base_, len);                                         \
            TREE_BIT(base_, len);                                         \
            TREE_LAST_BIT(base_, len);                                    \
            len = (len >> 2) - kLenNumLowSymbols;                         \
        } else {                                                          \
            UPDATE_1(base_ + kLenChoice);                                 \
            IF_BIT_0(base_ + kLenChoice2) {                               \
                UPDATE_0(base_ + kLenChoice2);                            \
                base_ += kLenMid + (posState << kLenNumMidBits);          \
                len = 4;                                                  \
                TREE_LOAD(base_, len);                                    \
                TREE_BIT(base_, len);                                     \
                TREE_BIT(base_, len);                                     \
                TREE_LAST_BIT(base_, len);                                \
                len = len >> 2;                                           \
            } else {                                                      \
                UPDATE_1(base_ + kLenChoice2);                            \
                base_ += kLenHigh;                                        \
                len = 4;                                                  \
                TREE_LOAD(base_, len);                                    \
                TREE_BIT(base_, len);                                     \
                TREE_BIT(base_, len);                                     \
                TREE_BIT(base_, len);                                     \
                TREE_BIT(base_, len);                                     \
                TREE_BIT(base_, len);                                     \
                TREE_BIT(base_, len);                                     \
                TREE_BIT(base_, len);                                     \
                TREE_LAST_BIT(base_, len);                                \
                len = (len >> 2) - (256 - kLenNumLowSymbols - kLenNumMidSymbols); \
            }                                                             \
        }                                                                 \
    }

int LzmaDecode(const CLzmaDecoderState *vs,
               const unsigned char *inStream, uint32_t inSize, uint32_t *inSizeProcessed,
               unsigned char *outStream, uint32_t outSize, uint32_t *outSizeProcessed)
{
    const uint32_t lc = vs->Properties.lc;
    const uint32_t literalMask = (0x100u << vs->Properties.lp) - 1;
    const uint32_t literalShift = 8 - lc;
    const uint32_t pbMask = (1u << vs->Properties.pb) - 1;
    CProb *const probs = vs->Probs;

    // The whole workspace starts at "no idea yet", before any input is read.
    {
        const uint32_t numProbs = LzmaGetNumProbs(lc, vs->Properties.lp);
        for (uint32_t i = 0; i < numProbs; i++)
            probs[i] = kProbInitValue;
    }

    if (inSize < 5) {
        *inSizeProcessed = 0;
        *outSizeProcessed = 0;
        return LZMA_RESULT_DATA_ERROR;
    }

    // 2048 in a register of its own: the compiler would otherwise build the
    // constant afresh for every bit it updates.
    uint32_t probTotal = kBitModelTotal;
    __asm__("" : "+r"(probTotal));

    // Range decoder. Invariants: in points at the next unread input byte,
    // inStream + 5 <= in <= inEnd; code < range (for a valid stream); the
    // first input byte is shifted out of the 32-bit code and never examined.
    const unsigned char *in = inStream + 5;
    const unsigned char *const inEnd = inStream + inSize;
    uint32_t range = 0xFFFFFFFF;
    uint32_t code = ((uint32_t)inStream[1] << 24) | ((uint32_t)inStream[2] << 16) |
                    ((uint32_t)inStream[3] << 8) | inStream[4];
    uint32_t bound;
    CProb cell;

    // Output. Invariants: pos bytes have been written, outStream[0, pos),
    // in order without gaps, and pos <= outSize. Every distance in rep0..rep3
    // is at least 1 and, once pos > 0, at most pos, so a copy from
    // outStream + pos - rep0 stays within what has been written. prevByte is
    // outStream[pos - 1], or 0 while pos is 0.
    uint32_t pos = 0;
    uint32_t state = 0;
    uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    uint32_t prevByte = 0;
    int result = LZMA_RESULT_OK;

    while (pos < outSize) {
        const uint32_t posState = pos & pbMask;
        CProb *p = probs + kIsMatch + (state << kNumPosBitsMax) + posState;
        IF_BIT_0(p) {
            UPDATE_0(p);
            // Literal context: the low lp bits of the position above the
            // high lc bits of the previous byte, taken in one shift as
            // (((pos & lpMask) << 8) | prevByte) >> (8 - lc).
            CProb *lit = probs + kLiteral +
                         kLiteralCoderSize * ((((pos << 8) | prevByte) & literalMask) >> literalShift);
            uint32_t symbol = 4;  // byte offset of tree node 1
#if LZMA_BRANCH_FREE_TREES
            if (state >= kNumLitStates) {
                state = state < 10 ? state - 3 : state - 6;
                uint32_t matchByte = (uint32_t)outStream[pos - rep0] << 2;
                uint32_t offs = 0x400;
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
            } else {
                state = state < 4 ? 0 : state - 3;
                TREE_LOAD(lit, symbol);
                TREE_BIT(lit, symbol);
                TREE_BIT(lit, symbol);
                TREE_BIT(lit, symbol);
                TREE_BIT(lit, symbol);
                TREE_BIT(lit, symbol);
                TREE_BIT(lit, symbol);
                TREE_BIT(lit, symbol);
                TREE_LAST_BIT(lit, symbol);
            }
#else
            if (state >= kNumLitStates) {
                // After a match: the literal is decoded against the byte at
                // the last distance for as long as their bits agree.
                state = state < 10 ? state - 3 : state - 6;
                uint32_t matchByte = (uint32_t)outStream[pos - rep0] << 2;
                CProb *const matched = lit + 0x100;
                MATCHED_BIT(matched, plain_bit_2);
                MATCHED_BIT(matched, plain_bit_3);
                MATCHED_BIT(matched, plain_bit_4);
                MATCHED_BIT(matched, plain_bit_5);
                MATCHED_BIT(matched, plain_bit_6);
                MATCHED_BIT(matched, plain_bit_7);
                MATCHED_BIT(matched, plain_bit_8);
                MATCHED_BIT(matched, literal_done);
                goto literal_done;
            }
            state = state < 4 ? 0 : state - 3;
            TREE_BIT(lit, symbol);
        plain_bit_2:
            TREE_BIT(lit, symbol);
        plain_bit_3:
            TREE_BIT(lit, symbol);
        plain_bit_4:
            TREE_BIT(lit, symbol);
        plain_bit_5:
            TREE_BIT(lit, symbol);
        plain_bit_6:
            TREE_BIT(lit, symbol);
        plain_bit_7:
            TREE_BIT(lit, symbol);
        plain_bit_8:
            TREE_BIT(lit, symbol);
#endif
#if !LZMA_BRANCH_FREE_TREES
        literal_done:
#endif
            prevByte = (symbol >> 2) & 0xFF;
            outStream[pos++] = (unsigned char)prevByte;
            continue;
        }
        UPDATE_1(p);

        uint32_t len;
        p = probs + kIsRep + state;
        IF_BIT_0(p) {
            // A match with a newly coded distance.
            UPDATE_0(p);
            state = state < kNumLitStates ? 7 : 10;
            DECODE_LEN(probs + kLenCoder);

            // Distance slot, by length class.
            CProb *slotProbs = probs + kPosSlot +
                               ((len < kNumLenToPosStates ? len : kNumLenToPosStates - 1)
                                << kNumPosSlotBits);
            uint32_t slot = 4;
            TREE_LOAD(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_LAST_BIT(slotProbs, slot);
            slot = (slot >> 2) - (1u << kNumPosSlotBits);

            uint32_t distance = slot;  // 0-based: the byte written last is 0
            if (slot >= kStartPosModelIndex) {
                uint32_t numDirectBits = (slot >> 1) - 1;
                distance = (2 | (slot & 1)) << numDirectBits;
                if (slot < kEndPosModelIndex) {
                    // Reverse bit tree of numDirectBits bits.
                    CProb *extra = probs + kSpecPos + distance - slot - 1;
                    uint32_t node = 4;
                    uint32_t bitValue = 1;
#if LZMA_BRANCH_FREE_TREES
                    TREE_LOAD(extra, node);
                    for (; numDirectBits > 1; numDirectBits--) {
                        REVERSE_BIT(extra, node, distance, bitValue);
                        bitValue += bitValue;
                    }
                    REVERSE_LAST_BIT(extra, node, distance, bitValue);
#else
                    do {
                        REVERSE_BIT(extra, node, distance, bitValue);
                        bitValue += bitValue;
                    } while (--numDirectBits != 0);
#endif
                } else {
                    // Direct bits at probability 1/2, then 4 reverse-tree bits.
                    numDirectBits -= kNumAlignBits;
                    uint32_t high = 0;
                    // Each bit's normalisation is done at the end of the bit
                    // before it (the same bytes at the same points).
                    NORMALIZE;
                    do {
                        range >>= 1;
                        KEEP_FORM(range);
                        // Bit 1 when code >= range, which then drops by range;
                        // branch-free, the bit being a coin toss. mask is all
                        // ones for a 1.
                        uint32_t mask = (uint32_t)(code < range) - 1;
                        KEEP_FORM(mask);
                        code -= range & mask;
                        high = (high << 1) - mask;
                        NORMALIZE;
                    } while (--numDirectBits != 0);
                    distance += high << kNumAlignBits;
                    CProb *align = probs + kAlign;
                    uint32_t node = 4;
                    TREE_LOAD(align, node);
                    REVERSE_BIT(align, node, distance, 1);
                    REVERSE_BIT(align, node, distance, 2);
                    REVERSE_BIT(align, node, distance, 4);
                    REVERSE_LAST_BIT(align, node, distance, 8);
                    if (distance == 0xFFFFFFFF)
                        break;  // end-of-stream marker
                }
            }
            // The distance counted from 1 must lie within what has been written.
            if (distance >= pos)
                goto data_error;
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance + 1;
        } else {
            // A repeat of one of the four most recent distances. Before the
            // first byte is written none of them is valid.
            UPDATE_1(p);
            if (pos == 0)
                goto data_error;
            p = probs + kIsRepG0 + state;
            IF_BIT_0(p) {
                UPDATE_0(p);
                p = probs + kIsRep0Long + (state << kNumPosBitsMax) + posState;
                IF_BIT_0(p) {
                    // Short repeat: one byte from rep0.
                    UPDATE_0(p);
                    state = state < kNumLitStates ? 9 : 11;
                    prevByte = outStream[pos - rep0];
                    outStream[pos++] = (unsigned char)prevByte;
                    continue;
                }
                UPDATE_1(p);
            } else {
                UPDATE_1(p);
                uint32_t distance;
                p = probs + kIsRepG1 + state;
                IF_BIT_0(p) {
                    UPDATE_0(p);
                    distance = rep1;
                } else {
                    UPDATE_1(p);
                    p = probs + kIsRepG2 + state;
                    IF_BIT_0(p) {
                        UPDATE_0(p);
                        distance = rep2;
                    } else {
                        UPDATE_1(p);
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            state = state < kNumLitStates ? 8 : 11;
            DECODE_LEN(probs + kRepLenCoder);
        }

        // Copy len + 2 bytes from rep0 back, one byte after the other since
        // source and destination overlap when rep0 is shorter than the
        // length (in the target's form four bytes a round once the count left
        // is a multiple of four). A copy cut short by the output size ends
        // decoding.
        {
            uint32_t count = len + kMatchMinLen;
            const uint32_t room = outSize - pos;
            if (count > room)
                count = room;
            unsigned char *dest = outStream + pos;
            const unsigned char *src = dest - rep0;
            unsigned char *const end = dest + count;
            pos += count;
#if LZMA_BRANCH_FREE_TREES
            unsigned char last;
            do {
                last = *src++;
                *dest++ = last;
            } while (dest != end);
            prevByte = last;
#else
            if (count & 1) {
                dest[0] = src[0];
                dest += 1;
                src += 1;
            }
            if (count & 2) {
                dest[0] = src[0];
                dest[1] = src[1];
                dest += 2;
                src += 2;
            }
            while (dest != end) {
                dest[0] = src[0];
                dest[1] = src[1];
                dest[2] = src[2];
                dest[3] = src[3];
                dest += 4;
                src += 4;
            }
            prevByte = end[-1];
#endif
        }
    }

    // One final normalisation, after the output size is reached or after an
    // end-of-stream marker.
    NORMALIZE;
    goto done;

input_exhausted:
data_error:
    result = LZMA_RESULT_DATA_ERROR;
done:
    *inSizeProcessed = (uint32_t)(in - inStream);
    *outSizeProcessed = pos;
    return result;
}
