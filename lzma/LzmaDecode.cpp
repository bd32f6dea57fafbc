// One-call LZMA decoder: range decoder, probability model and the
// literal/match state machine, decoding a whole stream from memory into
// memory. The output buffer is the only window: every match copies bytes this
// call has already written.
//
// The range decoder's state (range, code, input cursor) and the output
// position live in locals of LzmaDecode for the whole call; the compiler keeps
// them in registers. Nothing here calls a library function.
//
// The loader carries this code, so its build for the loader's processor is
// kept small: the distance slot, the distance extra bits, the align bits and
// the first five bits of the long length tree are rolled loops, each bit
// decoder appears once per place in the stream format, and only what runs
// most is unrolled (the literal loops, two bits a round; the last three bits
// of every length tree). Host builds unroll more, size being no concern
// there.
#include "lzma/LzmaDecode.hpp"

namespace {

// Probabilities are 11-bit fractions of 2048; each update moves a cell by
// 1/32 of its distance to the far end.
constexpr uint32_t kNumBitModelTotalBits = 11;
constexpr uint32_t kBitModelTotal = 1u << kNumBitModelTotalBits;
constexpr uint32_t kNumMoveBits = 5;
constexpr CProb kProbInitValue = kBitModelTotal / 2;  // 1024: "no idea yet"
// The highest value a cell reaches: 2017 + ((2048 - 2017) >> 5) is 2017. The
// lowest is 31 (31 - (31 >> 5)). Starting from 1024, every cell stays within
// [31, 2017] whatever the input.
constexpr uint32_t kProbMax = kBitModelTotal - (1u << kNumMoveBits) + 1;
static_assert(kProbMax + ((kBitModelTotal - kProbMax) >> kNumMoveBits) == kProbMax, "cell ceiling");
// Within that range the update after a 0, cell + ((2048 - cell) >> 5), equals
// cell - ((cell - 2017) >> 5) with an arithmetic shift: (2048 - cell) >> 5 is
// the ceiling of (2017 - cell) / 32. The second form needs no 2048 in a
// register.
static_assert(1024 + ((kBitModelTotal - 1024) >> kNumMoveBits) ==
                  1024 - (uint32_t)((int32_t)(1024 - kProbMax) >> kNumMoveBits),
              "update after a 0");
static_assert(31 + ((kBitModelTotal - 31) >> kNumMoveBits) ==
                  31 - (uint32_t)((int32_t)(31 - kProbMax) >> kNumMoveBits),
              "update after a 0, lowest cell");

// The range is renormalised (one input byte shifted in) whenever it falls
// below 2^24, before a bit is decoded. The test is written as a shift, which
// needs no constant in a register.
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
    int32_t rest = propsData[0];
    if (rest >= 9 * 5 * 5)
        return LZMA_RESULT_DATA_ERROR;
    // The byte is lc + 9 lp + 45 pb, taken apart by counting subtractions
    // (shorter code than two divisions): each loop overshoots by one unit.
    uint32_t pb = 0;
    do {
        rest -= 9 * 5;
        pb++;
    } while (rest >= 0);
    rest += 9 * 5;
    uint32_t lp = 0;
    do {
        rest -= 9;
        lp++;
    } while (rest >= 0);
    propsRes->lc = (uint32_t)rest + 9;
    propsRes->lp = lp - 1;
    propsRes->pb = pb - 1;
    return LZMA_RESULT_OK;
}

// Hides a value from the optimiser, so that it keeps the value in the form
// given (a tree's base address stays one address instead of an offset that
// is added to the workspace address again on every bit) and computes what
// depends on it only after this point (the two cell updates of a bit stay in
// their own branches instead of both being computed ahead of the test).
#define KEEP_FORM(x) __asm__("" : "+r"(x))

// Bit decoding. The macros use the locals range, code, in, inEnd, bound and
// cell of LzmaDecode. NORMALIZE takes one input byte when the range has
// fallen below 2^24; with the input used up it ends the call with a data
// error.
#define NORMALIZE                                           \
    if (__builtin_expect((range >> kNumTopBits) == 0, 0)) { \
        if (in == inEnd)                                    \
            goto input_exhausted;                           \
        range <<= 8;                                        \
        code = (code << 8) | *in++;                         \
    }

#define IF_BIT_0(p)                                   \
    cell = *(p);                                      \
    NORMALIZE;                                        \
    bound = (range >> kNumBitModelTotalBits) * cell;  \
    if (code < bound)

#define UPDATE_0(p)                                   \
    KEEP_FORM(cell);                                  \
    range = bound;                                    \
    *(p) = cell - (uint32_t)((int32_t)(cell - kProbMax) >> kNumMoveBits);

#define UPDATE_1(p)                                   \
    KEEP_FORM(cell);                                  \
    range -= bound;                                   \
    code -= bound;                                    \
    *(p) = cell - (cell >> kNumMoveBits);

// A 32-bit word at any address (the copy of a match moves words between
// unaligned places).
typedef uint32_t UnalignedWord __attribute__((aligned(1), may_alias));

// Bit trees are walked in byte offsets from the tree's base: node i is at
// offset 4i, and a step takes offset o to 2o + 4 * bit. This saves the
// scaling of a node index on every bit.
#define CELL_AT(base, offset) ((CProb *)((unsigned char *)(base) + (offset)))

// Bit trees are decoded branch-free on processors with conditional moves
// and deep pipelines (the host builds): tree bits are close to coin tosses,
// and there a select costs less than a mispredicted branch. On the loader's
// processor the branches take fewer instructions per bit, so its build keeps
// the branching form. Both give the same bits and the same cell updates.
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
// (as conditionals the compiler may turn them back into branches). The cell
// update equals UPDATE_0 / UPDATE_1.
#define BRANCH_FREE_BIT(p_, mask_)                                        \
    NORMALIZE;                                                            \
    bound = (range >> kNumBitModelTotalBits) * cell;                      \
    const uint32_t mask_ = 0u - (uint32_t)(code >= bound);                \
    range = bound + ((range - bound - bound) & mask_);                    \
    code -= bound & mask_;                                                \
    *(p_) = cell - (uint32_t)((int32_t)(cell - (~mask_ & kProbMax)) >> kNumMoveBits);

// A host tree walk starts with TREE_LOAD of its first node. Each TREE_BIT
// but the last loads both children of its node before the bit is known and
// keeps the one the bit selects, so that the next bit does not wait for a
// load; the last bit of a tree is TREE_LAST_BIT, which loads nothing beyond
// the tree. Reverse trees (REVERSE_BIT, REVERSE_LAST_BIT) walk the same way.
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
// matchByte holds the match byte shifted so that the bit being decoded sits
// at 0x400. As in TREE_BIT, the cells the next bit may use (for a 0 and for
// a 1, each with its own offs) are loaded before this bit is known; the last
// bit is BRANCH_FREE_MATCHED_LAST_BIT, which loads nothing.
#define BRANCH_FREE_MATCHED_BIT(base)                                     \
    {                                                                     \
        const uint32_t matchBit = matchByte & offs;                       \
        CProb *p_ = CELL_AT(base, offs + matchBit + symbol);              \
        const uint32_t offs0_ = offs ^ matchBit;                          \
        const uint32_t offs1_ = matchBit;                                 \
        const uint32_t next_ = symbol + symbol;                           \
        matchByte += matchByte;                                           \
        const CProb child0_ = *CELL_AT(base, offs0_ + (matchByte & offs0_) + next_); \
        const CProb child1_ = *CELL_AT(base, offs1_ + (matchByte & offs1_) + next_ + 4); \
        BRANCH_FREE_BIT(p_, mask_);                                       \
        symbol = next_ + (mask_ & 4);                                     \
        offs = offs0_ ^ ((offs0_ ^ offs1_) & mask_);                      \
        cell = child0_ ^ ((child0_ ^ child1_) & mask_);                   \
    }

#define BRANCH_FREE_MATCHED_LAST_BIT(base)                                \
    {                                                                     \
        CProb *p_ = CELL_AT(base, offs + (matchByte & offs) + symbol);    \
        BRANCH_FREE_BIT(p_, mask_);                                       \
        symbol += symbol + (mask_ & 4);                                   \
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

// One step of a literal decoded against the match byte, while every bit so
// far equalled the match byte's: the cell is in the matched half of the
// literal coder, at 0x100 + 0x100 * match bit (in byte offsets 0x400 and
// 0x400 * match bit). matchByte starts as 4 times the match byte; each step
// first doubles it, so that the bit being decoded sits at 0x400. At the
// first bit that differs, decoding goes on with the plain cells at the given
// label.
#define MATCHED_BIT(base, plainLabel)                 \
    {                                                 \
        matchByte += matchByte;                       \
        const uint32_t matchBit = matchByte & 0x400;  \
        CProb *p_ = CELL_AT(base, 0x400 + matchBit + symbol); \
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

// Branching walks load each cell as they reach it.
#define TREE_LOAD(base, offset)
#define TREE_LAST_BIT(base, offset) TREE_BIT(base, offset)

#endif  // LZMA_BRANCH_FREE_TREES

int LzmaDecode(const CLzmaDecoderState *vs,
               const unsigned char *inStream, uint32_t inSize, uint32_t *inSizeProcessed,
               unsigned char *outStream, uint32_t outSize, uint32_t *outSizeProcessed)
{
    const uint32_t lc = vs->Properties.lc;
    const uint32_t lpMask = (1u << vs->Properties.lp) - 1;
    const uint32_t litShift = 8 - lc;
    const uint32_t pbMask = (1u << vs->Properties.pb) - 1;
    CProb *const probs = vs->Probs;

    // The whole workspace starts at "no idea yet", before any input is read.
    {
        CProb *cellPtr = probs;
        CProb *const cellEnd = probs + LzmaGetNumProbs(lc, vs->Properties.lp);
        do {
            *cellPtr++ = kProbInitValue;
        } while (cellPtr != cellEnd);
    }

    if (inSize < 5) {
        *inSizeProcessed = 0;
        *outSizeProcessed = 0;
        return LZMA_RESULT_DATA_ERROR;
    }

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

    while (pos != outSize) {
        const uint32_t posState = pos & pbMask;
        CProb *p = probs + kIsMatch + (state << kNumPosBitsMax) + posState;
        IF_BIT_0(p) {
            UPDATE_0(p);
            // Literal context: the low lp bits of the position above the
            // high lc bits of the previous byte.
            CProb *lit = probs + kLiteral +
                         kLiteralCoderSize * ((((pos & lpMask) << 8) | prevByte) >> litShift);
            uint32_t symbol = 4;  // byte offset of tree node 1
#if LZMA_BRANCH_FREE_TREES
            if (state >= kNumLitStates) {
                state = state < 10 ? state - 3 : state - 6;
                uint32_t matchByte = (uint32_t)outStream[pos - rep0] << 3;
                uint32_t offs = 0x400;
                cell = *CELL_AT(lit, offs + (matchByte & offs) + symbol);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_BIT(lit);
                BRANCH_FREE_MATCHED_LAST_BIT(lit);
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
            // Two bits a round in both loops. The matched loop leaves for the
            // plain one at the first bit that differs from the match byte's,
            // so that the plain loop is entered with an odd count of bits
            // left (plain_second) or an even count, possibly none
            // (plain_even).
            if (state >= kNumLitStates) {
                // After a match: the literal is decoded against the byte at
                // the last distance for as long as their bits agree.
                // matchByte carries a marker bit that reaches bit 31 with the
                // eighth doubling.
                state = state < 10 ? state - 3 : state - 6;
                uint32_t matchByte = ((uint32_t)outStream[pos - rep0] << 2) | (1u << 23);
                do {
                    MATCHED_BIT(lit, plain_second);
                    MATCHED_BIT(lit, plain_even);
                } while ((int32_t)matchByte >= 0);
                goto literal_done;
            plain_even:
                if (symbol >= 0x400)
                    goto literal_done;
            } else {
                state = state < 4 ? 0 : state - 3;
            }
            do {
                TREE_BIT(lit, symbol);
            plain_second:
                TREE_BIT(lit, symbol);
            } while (symbol < 0x400);
        literal_done:
#endif
            prevByte = (symbol >> 2) & 0xFF;
            outStream[pos++] = (unsigned char)prevByte;
            continue;
        }
        UPDATE_1(p);

        // Length coder of the symbol; newDistance tells a match with a
        // newly coded distance from a repeat.
        CProb *lenProbs;
        bool newDistance;
        p = probs + kIsRep + state;
        IF_BIT_0(p) {
            // A match with a newly coded distance.
            UPDATE_0(p);
            state = state < kNumLitStates ? 7 : 10;
            lenProbs = probs + kLenCoder;
            newDistance = true;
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
            lenProbs = probs + kRepLenCoder;
            newDistance = false;
        }

        // Length (0-based: the match length is len + 2): a choice of tree,
        // then the tree. Every tree ends in three unrolled steps; the 8-bit
        // tree takes its first five bits in a loop. The node offset ends in
        // [32, 64) for the 3-bit trees and in [1024, 2048) for the 8-bit
        // one; len is node / 4 less lenBias.
        uint32_t len;
        {
            CProb *tree;
            uint32_t lenBias;
            uint32_t node = 4;
            IF_BIT_0(lenProbs + kLenChoice) {
                UPDATE_0(lenProbs + kLenChoice);
                tree = lenProbs + kLenLow + (posState << kLenNumLowBits);
                lenBias = kLenNumLowSymbols;
                TREE_LOAD(tree, node);
            } else {
                UPDATE_1(lenProbs + kLenChoice);
                IF_BIT_0(lenProbs + kLenChoice2) {
                    UPDATE_0(lenProbs + kLenChoice2);
                    tree = lenProbs + kLenMid + (posState << kLenNumMidBits);
                    lenBias = 0;
                    TREE_LOAD(tree, node);
                } else {
                    UPDATE_1(lenProbs + kLenChoice2);
                    tree = lenProbs + kLenHigh;
                    lenBias = (1u << kLenNumHighBits) - kLenNumLowSymbols - kLenNumMidSymbols;
#if LZMA_BRANCH_FREE_TREES
                    TREE_LOAD(tree, node);
                    TREE_BIT(tree, node);
                    TREE_BIT(tree, node);
                    TREE_BIT(tree, node);
                    TREE_BIT(tree, node);
                    TREE_BIT(tree, node);
#else
                    do
                        TREE_BIT(tree, node)
                    while (node < (4u << (kLenNumHighBits - kLenNumLowBits)));
#endif
                }
            }
            static_assert(kLenNumLowBits == 3 && kLenNumMidBits == 3, "three unrolled steps");
            TREE_BIT(tree, node);
            TREE_BIT(tree, node);
            TREE_LAST_BIT(tree, node);
            len = (node >> 2) - lenBias;
        }

        if (newDistance) {
            // Distance slot, by length class.
            CProb *slotProbs = probs + kPosSlot +
                               ((len < kNumLenToPosStates ? len : kNumLenToPosStates - 1)
                                << kNumPosSlotBits);
            KEEP_FORM(slotProbs);
            uint32_t slot = 4;
#if LZMA_BRANCH_FREE_TREES
            TREE_LOAD(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_BIT(slotProbs, slot);
            TREE_LAST_BIT(slotProbs, slot);
#else
            do
                TREE_BIT(slotProbs, slot)
            while (slot < (4u << kNumPosSlotBits));
#endif
            slot = (slot >> 2) - (1u << kNumPosSlotBits);

            uint32_t distance = slot;  // 0-based: the byte written last is 0
            if (slot >= kStartPosModelIndex) {
                uint32_t numDirectBits = (slot >> 1) - 1;
                distance = (2 | (slot & 1)) << numDirectBits;
                CProb *extra;
                if (slot < kEndPosModelIndex) {
                    // Reverse bit tree of numDirectBits bits.
                    extra = probs + kSpecPos + distance - slot - 1;
                } else {
                    // Direct bits at probability 1/2, highest first, then 4
                    // reverse-tree bits. high carries a marker bit that
                    // reaches bit 31 with the last direct bit and is shifted
                    // out below.
                    numDirectBits -= kNumAlignBits;
                    uint32_t high = 0x80000000u >> numDirectBits;
                    do {
                        NORMALIZE;
                        range >>= 1;
#if LZMA_BRANCH_FREE_TREES
                        // Bit 1 when code >= range, which then drops by
                        // range; branch-free, the bit being a coin toss.
                        const uint32_t bit = code >= range;
                        code -= range & (0 - bit);
                        high += high + bit;
#else
                        high += high;
                        if (code >= range) {
                            code -= range;
                            high += 1;
                        }
#endif
                    } while ((int32_t)high >= 0);
                    distance += high << kNumAlignBits;
                    extra = probs + kAlign;
                    numDirectBits = kNumAlignBits;
#if LZMA_BRANCH_FREE_TREES
                    // The host unrolls the align tree: a loop of a count
                    // that varies costs a mispredicted exit.
                    uint32_t node = 4;
                    TREE_LOAD(extra, node);
                    REVERSE_BIT(extra, node, distance, 1);
                    REVERSE_BIT(extra, node, distance, 2);
                    REVERSE_BIT(extra, node, distance, 4);
                    REVERSE_LAST_BIT(extra, node, distance, 8);
                    goto distance_done;
#endif
                }
#if LZMA_BRANCH_FREE_TREES
                // The last bit loads no children beyond the tree.
                uint32_t node = 4;
                uint32_t bitValue = 1;
                TREE_LOAD(extra, node);
                for (; numDirectBits > 1; numDirectBits--) {
                    REVERSE_BIT(extra, node, distance, bitValue);
                    bitValue += bitValue;
                }
                REVERSE_LAST_BIT(extra, node, distance, bitValue);
#else
                const uint32_t bitLimit = 1u << numDirectBits;
                uint32_t node = 4;
                uint32_t bitValue = 1;
                do {
                    REVERSE_BIT(extra, node, distance, bitValue);
                    bitValue += bitValue;
                } while (bitValue != bitLimit);
#endif
            }
#if LZMA_BRANCH_FREE_TREES
        distance_done:
#endif
            // The distance counted from 1 must lie within what has been
            // written; all ones is the end-of-stream marker.
            if (distance >= pos) {
                if (distance == 0xFFFFFFFF)
                    break;
                goto data_error;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance + 1;
        }

        // Copy len + 2 bytes from rep0 back. A copy cut short by the output
        // size ends decoding.
        {
            uint32_t count = len + kMatchMinLen;
            const uint32_t room = outSize - pos;
            if (count > room)
                count = room;
            unsigned char *dest = outStream + pos;
            const unsigned char *src = dest - rep0;
            unsigned char *const end = dest + count;
            pos += count;
            if (rep0 >= 4 && count >= 4) {
                // Source and destination are at least four bytes apart: a
                // word a round, unaligned loads and stores.
                unsigned char *const wordEnd = dest + (count & ~3u);
                do {
                    *(UnalignedWord *)dest = *(const UnalignedWord *)src;
                    dest += 4;
                    src += 4;
                } while (dest != wordEnd);
                if (dest == end)
                    goto copy_done;
            }
            // The rest, or all of a copy whose source overlaps the bytes
            // being written, one byte after the other.
            do
                *dest++ = *src++;
            while (dest != end);
        copy_done:
            prevByte = end[-1];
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
