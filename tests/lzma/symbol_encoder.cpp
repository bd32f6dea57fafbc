// LZMA range encoder and symbol coder for the decoder's tests.
#include "tests/lzma/symbol_encoder.hpp"

#include <algorithm>
#include <stdexcept>

namespace lzma_test {

namespace {

// The range stays at or above this between coded bits, so range_ >> 11 is at least 8192 and a
// bound never comes out as zero.
constexpr uint32_t top_value = 1u << 24;
// Each coded bit moves its probability 1/32 of the way. From 1024, truncation in the shift stops
// it at 31 below and 2017 above, so neither bit value ever loses its share of the range.
constexpr unsigned move_bits = 5;
constexpr uint32_t bit_model_total = 1u << 11;
constexpr uint16_t prob_init = 1024;

// States 0..6 follow a literal, 7..11 a match or repeat.
constexpr unsigned lit_states = 7;
// The result is 0..6 from every state; a match from state 0 followed by literals gives 7, 4, 1, 0.
unsigned after_literal(unsigned s) { return s < 4 ? 0 : s < 10 ? s - 3 : s - 6; }
unsigned after_match(unsigned s) { return s < lit_states ? 7 : 10; }
unsigned after_rep(unsigned s) { return s < lit_states ? 8 : 11; }
unsigned after_short_rep(unsigned s) { return s < lit_states ? 9 : 11; }

constexpr uint32_t min_match = 2;
constexpr uint32_t max_match = 273;
constexpr unsigned end_pos_model_index = 14;
constexpr unsigned align_bits = 4;

// The 6-bit distance slot of a zero-based distance: slots 0..3 are the
// distances themselves; above, two slots per power of two.
unsigned distance_slot(uint32_t dist0) {
    if (dist0 < 4)
        return dist0;
    // dist0 is at least 4 here, which __builtin_clz needs, since it is undefined for zero. For 39
    // (binary 100111) top is 5 and the next bit is 0, giving slot 10.
    unsigned top = 31 - unsigned(__builtin_clz(dist0));
    return 2 * top + ((dist0 >> (top - 1)) & 1);
}

}  // namespace

// Moves the top byte of low_ towards the output. A later carry can still change a written byte, so
// the newest one waits in cache_ and a run of 0xFF bytes after it is only counted in cache_size_,
// which must be at least 1 on entry. With cache_ 0x12, cache_size_ 3 and low_ 0x102000000, the
// carry turns the run over: 13 00 00 is written and 02 is cached.
void range_encoder::shift_low() {
    if (uint32_t(low_) < 0xFF000000u || (low_ >> 32) != 0) {
        uint8_t carry = uint8_t(low_ >> 32);
        uint8_t temp = cache_;
        do {
            out_.push_back(uint8_t(temp + carry));
            temp = 0xFF;
        } while (--cache_size_ != 0);
        cache_ = uint8_t(low_ >> 24);
    }
    cache_size_++;
    // The top byte is now cached or counted, and the carry has been used, so both are dropped
    // before the shift.
    low_ = (low_ & 0x00FFFFFFu) << 8;
}

// Splits the range in proportion to prob: bit 0 takes the lower part, bit 1 the rest. From a prob
// of 1024, a 0 raises it to 1056 and a 1 lowers it to 992.
void range_encoder::encode_bit(uint16_t &prob, unsigned bit) {
    uint32_t bound = (range_ >> 11) * prob;
    if (bit == 0) {
        range_ = bound;
        prob = uint16_t(prob + ((bit_model_total - prob) >> move_bits));
    } else {
        // This may carry into bit 32 of low_, where shift_low finds it.
        low_ += bound;
        range_ -= bound;
        prob = uint16_t(prob - (prob >> move_bits));
    }
    while (range_ < top_value) {
        range_ <<= 8;
        shift_low();
        // Counts normalisation shifts only; the five in flush are left out.
        shifts_++;
    }
}

// Codes bits from the highest down without a model, each halving the range.
void range_encoder::encode_direct_bits(uint32_t value, unsigned count) {
    while (count-- != 0) {
        range_ >>= 1;
        if ((value >> count) & 1)
            low_ += range_;
        while (range_ < top_value) {
            range_ <<= 8;
            shift_low();
            shifts_++;
        }
    }
}

// Five shifts push out the cached byte and the four bytes of low_. After four of them low_ is
// zero, so the fifth also releases a pending run of 0xFF.
void range_encoder::flush() {
    for (int i = 0; i < 5; i++)
        shift_low();
}

symbol_encoder::length_coder::length_coder() {
    for (auto &row : low)
        row.fill(prob_init);
    for (auto &row : mid)
        row.fill(prob_init);
    high.fill(prob_init);
}

// Each literal context has 0x300 cells: 0x100 for plain coding and 0x100 for each value of the
// matching bit.
symbol_encoder::symbol_encoder(lzma_params params)
    : params_(params), literal_probs_(size_t(0x300) << (params.lc + params.lp), prob_init) {
    if (params.lc > 8 || params.lp > 4 || params.pb > 4)
        throw std::invalid_argument("lc, lp or pb out of range");
    is_match_.fill(prob_init);
    is_rep_.fill(prob_init);
    is_rep_g0_.fill(prob_init);
    is_rep_g1_.fill(prob_init);
    is_rep_g2_.fill(prob_init);
    is_rep0_long_.fill(prob_init);
    for (auto &row : pos_slot_)
        row.fill(prob_init);
    spec_pos_.fill(prob_init);
    align_.fill(prob_init);
}

// Comparing the shift count before and after records whether this latest bit caused a
// normalisation.
void symbol_encoder::bit(uint16_t &prob, unsigned value) {
    uint64_t before = rc_.shifts();
    rc_.encode_bit(prob, value);
    last_bit_shifted_ = rc_.shifts() != before;
}

// Codes the highest bit first. m is the path so far behind a leading 1, so cell 0 stays unused:
// value 5 in 3 bits uses cells 1, 3 and 6.
void symbol_encoder::bit_tree(uint16_t *probs, unsigned count, uint32_t value) {
    uint32_t m = 1;
    while (count-- != 0) {
        unsigned b = (value >> count) & 1;
        bit(probs[m], b);
        m = (m << 1) | b;
    }
}

// As bit_tree but lowest bit first: value 6 in 3 bits uses cells 1, 2 and 5. The offset can be -1,
// which is why the index is summed as int.
void symbol_encoder::reverse_bit_tree(uint16_t *probs, unsigned count, uint32_t value, int offset) {
    uint32_t m = 1;
    for (unsigned i = 0; i < count; i++) {
        unsigned b = value & 1;
        value >>= 1;
        bit(probs[offset + int(m)], b);
        m = (m << 1) | b;
    }
}

void symbol_encoder::literal(uint8_t byte) {
    size_t pos = out_.size();
    unsigned s = pos_state();
    bit(is_match_[state_ * 16 + s], 0);

    uint8_t prev = pos == 0 ? 0 : out_[pos - 1];
    // With lc 1, lp 2, position 5 and a previous byte of 0x80, the context is (1 << 1) + 1 = 3.
    size_t context = ((pos & ((1u << params_.lp) - 1)) << params_.lc) + (prev >> (8 - params_.lc));
    uint16_t *probs = &literal_probs_[0x300 * context];

    uint32_t symbol = 1;
    if (state_ >= lit_states) {
        // After a match the byte at rep0 steers the first bits: while the
        // coded bits agree with it, each bit has a model of its own for
        // either value of the matching bit.
        uint64_t back = uint64_t(reps_[0]) + 1;
        // A match or repeat can be coded before any output exists, so a distance past the start
        // reads as 0.
        uint8_t match_byte = back <= pos ? out_[pos - back] : 0;
        int i = 7;
        for (; i >= 0; i--) {
            unsigned match_bit = (match_byte >> i) & 1;
            unsigned b = (byte >> i) & 1;
            bit(probs[((1 + match_bit) << 8) + symbol], b);
            symbol = (symbol << 1) | b;
            if (match_bit != b) {
                // The differing bit is already coded, and break skips the loop's own decrement.
                // For 0x41 against 0x61, three bits use the matched models and five the plain
                // ones.
                i--;
                break;
            }
        }
        for (; i >= 0; i--) {
            unsigned b = (byte >> i) & 1;
            bit(probs[symbol], b);
            symbol = (symbol << 1) | b;
        }
    } else {
        bit_tree(probs, 8, byte);
    }
    out_.push_back(byte);
    state_ = after_literal(state_);
}

void symbol_encoder::literals(const bytes &data) {
    for (uint8_t b : data)
        literal(b);
}

// Lengths 2..9 and 10..17 use trees chosen by position state, and 18..273 share one tree. Length
// 20 is coded as choice 1, choice2 1, then 2 in the high tree.
void symbol_encoder::encode_length(length_coder &coder, uint32_t length, unsigned s) {
    if (length < min_match || length > max_match)
        throw std::invalid_argument("match length out of range");
    uint32_t l = length - min_match;
    if (l < 8) {
        bit(coder.choice, 0);
        bit_tree(coder.low[s].data(), 3, l);
    } else if (l < 16) {
        bit(coder.choice, 1);
        bit(coder.choice2, 0);
        bit_tree(coder.mid[s].data(), 3, l - 8);
    } else {
        bit(coder.choice, 1);
        bit(coder.choice2, 1);
        bit_tree(coder.high.data(), 8, l - 16);
    }
}

void symbol_encoder::encode_distance(uint32_t dist0, uint32_t length) {
    // Lengths 2, 3 and 4 each have their own slot tree; 5 and up share the last.
    unsigned len_state = std::min<uint32_t>(length - min_match, 3);
    unsigned slot = distance_slot(dist0);
    bit_tree(pos_slot_[len_state].data(), 6, slot);
    if (slot < 4)
        return;
    unsigned footer_bits = (slot >> 1) - 1;
    // For a dist0 of 39, slot 10 gives 4 footer bits, base 32 and a remainder of 7.
    uint32_t base = (2 | (slot & 1)) << footer_bits;
    uint32_t reduced = dist0 - base;
    if (slot < end_pos_model_index) {
        // Slot s's trees start at base - s - 1 in the shared table; tree
        // index 1 is its first cell.
        reverse_bit_tree(spec_pos_.data(), footer_bits, reduced, int(base) - int(slot) - 1);
    } else {
        uint64_t before = rc_.shifts();
        // Only the low four bits are modelled for these slots. Slot 63 has 30 footer bits, so 26
        // go out here.
        rc_.encode_direct_bits(reduced >> align_bits, footer_bits - align_bits);
        last_bit_shifted_ = rc_.shifts() != before;
        reverse_bit_tree(align_.data(), align_bits, reduced & ((1u << align_bits) - 1));
    }
}

// Keeps the expected output in step with the coded symbol. A distance beyond the output clears
// valid_ for good, and later copies add nothing, though their symbols are still coded.
void symbol_encoder::copy_match(uint32_t distance, uint32_t length) {
    if (!valid_ || distance > out_.size()) {
        valid_ = false;
        return;
    }
    // Byte by byte, because the source may overlap what is being added: distance 1 repeats the
    // last byte length times.
    for (uint32_t i = 0; i < length; i++)
        out_.push_back(out_[out_.size() - distance]);
}

void symbol_encoder::match(uint32_t distance, uint32_t length) {
    // Zero would wrap to 0xFFFFFFFF, the distance that end_marker codes.
    if (distance == 0)
        throw std::invalid_argument("distance counts from 1");
    // The position state and state_ must be those before the symbol, so both are used before
    // state_ and the output advance.
    unsigned s = pos_state();
    bit(is_match_[state_ * 16 + s], 1);
    bit(is_rep_[state_], 0);
    encode_length(len_coder_, length, s);
    encode_distance(distance - 1, length);
    // The new array is built in full before it is assigned, so the old distances are read intact.
    reps_ = {distance - 1, reps_[0], reps_[1], reps_[2]};
    state_ = after_match(state_);
    copy_match(distance, length);
}

void symbol_encoder::rep(unsigned index, uint32_t length) {
    if (index > 3)
        throw std::invalid_argument("repeat index 0..3");
    unsigned s = pos_state();
    bit(is_match_[state_ * 16 + s], 1);
    bit(is_rep_[state_], 1);
    // The index is coded as 0 for the first, then 10, 110 and 111; only index 0 needs the extra
    // bit that separates it from a short repeat.
    if (index == 0) {
        bit(is_rep_g0_[state_], 0);
        bit(is_rep0_long_[state_ * 16 + s], 1);
    } else {
        bit(is_rep_g0_[state_], 1);
        if (index == 1) {
            bit(is_rep_g1_[state_], 0);
        } else {
            bit(is_rep_g1_[state_], 1);
            bit(is_rep_g2_[state_], index - 2);
        }
    }
    uint32_t dist0 = reps_[index];
    // Moves the chosen distance to the front: index 2 turns a, b, c, d into c, a, b, d.
    for (unsigned i = index; i > 0; i--)
        reps_[i] = reps_[i - 1];
    reps_[0] = dist0;
    encode_length(rep_len_coder_, length, s);
    state_ = after_rep(state_);
    copy_match(dist0 + 1, length);
}

// Copies one byte from the latest distance; no length is coded and the order of reps_ stays as it
// is.
void symbol_encoder::short_rep() {
    unsigned s = pos_state();
    bit(is_match_[state_ * 16 + s], 1);
    bit(is_rep_[state_], 1);
    bit(is_rep_g0_[state_], 0);
    bit(is_rep0_long_[state_ * 16 + s], 0);
    state_ = after_short_rep(state_);
    copy_match(reps_[0] + 1, 1);
}

// Coded as a match with the largest zero-based distance, but reps_ and the expected output are
// left alone. The length must still be 2..273.
void symbol_encoder::end_marker(uint32_t length) {
    unsigned s = pos_state();
    bit(is_match_[state_ * 16 + s], 1);
    bit(is_rep_[state_], 0);
    encode_length(len_coder_, length, s);
    encode_distance(0xFFFFFFFFu, length);
    state_ = after_match(state_);
}

bytes symbol_encoder::finish(int extra, uint8_t fill) {
    // Flushing a copy leaves the encoder unchanged, so finish can be called again with another
    // tail. A negative extra cuts bytes off, at most down to an empty stream.
    range_encoder rc = rc_;
    rc.flush();
    bytes stream = rc.output();
    if (extra >= 0)
        stream.insert(stream.end(), size_t(extra), fill);
    else
        stream.resize(stream.size() - std::min(stream.size(), size_t(-extra)));
    return stream;
}

bytes greedy_compress(const bytes &data, lzma_params params, bool end_marker,
                      std::vector<symbol_end> *symbol_ends) {
    symbol_encoder enc(params);
    constexpr unsigned hash_bits = 16;
    // Holds the latest position for each hash, or -1. Collisions do no harm, since match_length
    // compares the real bytes.
    std::vector<int64_t> last(size_t(1) << hash_bits, -1);
    // Reads three bytes, so callers check that p + 3 is within the data.
    auto hash = [&](size_t p) {
        uint32_t v = data[p] | (data[p + 1] << 8) | (data[p + 2] << 16);
        return (v * 2654435761u) >> (32 - hash_bits);
    };
    auto match_length = [&](size_t p, uint64_t distance) {
        if (distance > p)
            return uint32_t(0);
        uint32_t n = 0;
        while (p + n < data.size() && n < max_match && data[p + n] == data[p + n - distance])
            n++;
        return n;
    };
    auto note = [&] {
        if (symbol_ends)
            symbol_ends->push_back({enc.expected().size(), enc.input_needed()});
    };

    size_t p = 0;
    while (p < data.size()) {
        // The longest of the four repeats, then a new match from the hash.
        uint32_t rep_len = 0;
        unsigned rep_index = 0;
        for (unsigned i = 0; i < 4; i++) {
            uint32_t n = match_length(p, enc.rep_distance(i));
            // A strict compare keeps the lowest index on a tie.
            if (n > rep_len) {
                rep_len = n;
                rep_index = i;
            }
        }
        uint32_t new_len = 0;
        uint64_t new_distance = 0;
        if (p + 3 <= data.size()) {
            uint32_t h = hash(p);
            if (last[h] >= 0) {
                new_distance = p - uint64_t(last[h]);
                new_len = match_length(p, new_distance);
            }
        }

        uint32_t step;
        // A repeat wins even when one byte shorter, as it needs no distance: 5 beats a new match
        // of 6, but not one of 7.
        if (rep_len >= 2 && rep_len + 1 >= new_len) {
            enc.rep(rep_index, rep_len);
            step = rep_len;
        } else if (new_len >= 3) {
            enc.match(uint32_t(new_distance), new_len);
            step = new_len;
        } else if (rep_len >= 1 && rep_index == 0 && p > 0 && data[p] != data[p - 1]) {
            // A short repeat only where a literal would not be the
            // previous byte again: keeps both symbols common.
            enc.short_rep();
            step = 1;
        } else {
            enc.literal(data[p]);
            step = 1;
        }
        note();
        // Positions are entered only after the symbol is coded, so a lookup finds earlier ones and
        // the distance is never zero.
        for (size_t q = p; q < p + step; q++)
            if (q + 3 <= data.size())
                last[hash(q)] = int64_t(q);
        p += step;
    }
    if (end_marker) {
        enc.end_marker();
        note();
    }
    return enc.finish();
}

}  // namespace lzma_test
