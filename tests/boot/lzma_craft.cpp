/*
 * Turns chosen LZMA symbols into a raw stream while keeping the output they stand for. Each symbol
 * method codes its decisions through bit, tree or direct_bits, which narrow the range and pass
 * finished bytes through shift_low to the stream. It then updates the state and repeat distances
 * and appends the decoded bytes, because later symbols take their probabilities from all of these.
 * Symbols must therefore be put in stream order, with finish called once at the end.
 */
#include "tests/boot/lzma_craft.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr uint32_t TOP = 1u << 24;
// States 0 to 6 follow a literal, 7 to 11 a match or repeat.
constexpr unsigned LIT_STATES = 7;

template <typename T, size_t N>
void fill_half(T (&probs)[N]) {
  // 1024 of 2048 makes both bit values equally likely, the start a decoder assumes too.
  std::fill(probs, probs + N, 1024);
}
template <typename T, size_t N, size_t M>
void fill_half(T (&probs)[N][M]) {
  for (auto& row : probs) fill_half(row);
}

}  // namespace

LzmaCraft::LenModel::LenModel() {
  fill_half(low);
  fill_half(mid);
  fill_half(high);
}

// Each literal context has 0x300 probabilities: 0x100 for the plain tree and 0x200 for literals
// after a match. lc 3 with lp 0 gives 8 contexts, 6144 entries.
LzmaCraft::LzmaCraft(unsigned lc, unsigned lp, unsigned pb)
    : lc_(lc), lp_(lp), pb_(pb), literal_(0x300u << (lc + lp), 1024) {
  fill_half(is_match_);
  fill_half(is_rep_);
  fill_half(is_rep_g0_);
  fill_half(is_rep_g1_);
  fill_half(is_rep_g2_);
  fill_half(is_rep0_long_);
  fill_half(pos_slot_);
  fill_half(pos_special_);
  fill_half(align_);
}

// Bit 32 of low_ is a carry into bytes already shifted out, so cache_ holds back the last byte
// that may change and cache_size_ counts it plus the 0xFF bytes after it. With cache_ 0x12,
// cache_size_ 3 and a carry, the stream gets 0x13 0x00 0x00.
void LzmaCraft::shift_low() {
  if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t temp = cache_;
    do {
      stream_.push_back(static_cast<uint8_t>(temp + carry));
      temp = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = static_cast<uint8_t>(low_ >> 24);
  }
  cache_size_++;
  low_ = (low_ & 0x00FFFFFF) << 8;
}

// A 0 takes the lower part of the range, a 1 the rest. From 1024 the probability moves to 1056
// after a 0 and 992 after a 1. The shifts keep it within 31 to 2017, so neither part is ever
// empty.
void LzmaCraft::bit(Prob& prob, unsigned b) {
  const uint32_t bound = (range_ >> 11) * prob;
  if (b == 0) {
    range_ = bound;
    prob = static_cast<Prob>(prob + ((2048 - prob) >> 5));
  } else {
    low_ += bound;
    range_ -= bound;
    prob = static_cast<Prob>(prob - (prob >> 5));
  }
  normalised_ = false;
  while (range_ < TOP) {
    range_ <<= 8;
    shift_low();
    normalised_ = true;
  }
}

void LzmaCraft::direct_bits(uint32_t value, unsigned count) {
  while (count-- != 0) {
    range_ >>= 1;
    if ((value >> count) & 1) low_ += range_;
    normalised_ = false;
    if (range_ < TOP) {
      range_ <<= 8;
      shift_low();
      normalised_ = true;
    }
  }
}

// High bit first; m is the node index, from 1. Value 5 in 3 bits uses nodes 1, 3 and 6.
void LzmaCraft::tree(Prob* probs, unsigned bits, uint32_t value) {
  unsigned m = 1;
  while (bits-- != 0) {
    const unsigned b = (value >> bits) & 1;
    bit(probs[m], b);
    m = (m << 1) | b;
  }
}

// Low bit first: value 6 in 3 bits uses nodes 1, 2 and 5.
void LzmaCraft::reverse_tree(Prob* probs, unsigned bits, uint32_t value) {
  unsigned m = 1;
  for (unsigned i = 0; i < bits; i++) {
    const unsigned b = (value >> i) & 1;
    bit(probs[m], b);
    m = (m << 1) | b;
  }
}

// Lengths 2 to 9 go to low, 10 to 17 to mid, 18 to 273 to high; 20 is coded as 2 in high.
void LzmaCraft::length(LenModel& model, uint32_t len, unsigned ps) {
  assert(len >= 2 && len <= 273);
  const uint32_t l = len - 2;
  if (l < 8) {
    bit(model.choice, 0);
    tree(model.low[ps], 3, l);
  } else if (l < 16) {
    bit(model.choice, 1);
    bit(model.choice2, 0);
    tree(model.mid[ps], 3, l - 8);
  } else {
    bit(model.choice, 1);
    bit(model.choice2, 1);
    tree(model.high, 8, l - 16);
  }
}

// dist is the distance less one. For 100 the top bit is 6 and the next is set, so slot is 13,
// footer 5, base 96 and reduced 4. Its tree starts at pos_special_ + 82 and ends at the array's
// last entry, 113.
void LzmaCraft::distance(uint32_t dist, uint32_t len) {
  const unsigned len_state = std::min<uint32_t>(len - 2, 3);
  unsigned slot = dist;
  if (dist >= 4) {
    const unsigned top = 31 - __builtin_clz(dist);
    slot = 2 * top + ((dist >> (top - 1)) & 1);
  }
  tree(pos_slot_[len_state], 6, slot);
  if (slot < 4) return;
  const unsigned footer = (slot >> 1) - 1;
  const uint32_t base = (2u | (slot & 1)) << footer;
  const uint32_t reduced = dist - base;
  if (slot < 14) {
    reverse_tree(pos_special_ + base - slot - 1, footer, reduced);
  } else {
    direct_bits(reduced >> 4, footer - 4);
    reverse_tree(align_, 4, reduced & 15);
  }
}

// pos_ advances even once the output is invalid, so later symbols still get the right position
// state.
void LzmaCraft::put(uint8_t byte) {
  if (valid_) output_.push_back(byte);
  pos_++;
}

void LzmaCraft::copy(uint32_t dist, uint32_t len) {
  if (dist > pos_) valid_ = false;
  // Byte by byte, since a copy may read what it has just written: distance 1, length 5 repeats the
  // last byte five times.
  for (uint32_t i = 0; i < len; i++) put(valid_ ? output_[pos_ - dist] : 0);
}

void LzmaCraft::literal(uint8_t byte) {
  assert(valid_);
  const uint8_t prev = pos_ == 0 ? 0 : output_[pos_ - 1];
  bit(is_match_[state_][pos_state()], 0);
  // With lc 3, lp 2, position 5 and previous byte 0x61, this is (1 << 3) + 3 = 11.
  const uint32_t context = ((pos_ & ((1u << lp_) - 1)) << lc_) + (prev >> (8 - lc_));
  Prob* probs = &literal_[0x300 * context];
  unsigned symbol = 1;
  if (state_ < LIT_STATES) {
    tree(probs, 8, byte);
  } else {
    // After a match the byte at rep0 steers the model.
    unsigned match_byte = output_[pos_ - reps_[0]];
    unsigned offs = 0x100;
    for (int i = 7; i >= 0; i--) {
      match_byte <<= 1;
      const unsigned match_bit = match_byte & offs;
      const unsigned b = (byte >> i) & 1;
      bit(probs[offs + match_bit + symbol], b);
      symbol = (symbol << 1) | b;
      // offs stays 0x100 while the coded bits agree with the match byte. At the first difference
      // it drops to 0, and the remaining bits use the plain tree.
      offs &= b ? match_bit : ~match_bit;
    }
  }
  state_ = state_ < 4 ? 0 : state_ < 10 ? state_ - 3 : state_ - 6;
  put(byte);
}

void LzmaCraft::literals(const std::string& text) {
  for (char c : text) literal(static_cast<uint8_t>(c));
}

void LzmaCraft::literals(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) literal(b);
}

void LzmaCraft::match(uint32_t dist, uint32_t len) {
  // Taken before copy moves pos_: the whole symbol is coded for the position where it starts.
  const unsigned ps = pos_state();
  bit(is_match_[state_][ps], 1);
  bit(is_rep_[state_], 0);
  length(match_len_, len, ps);
  distance(dist - 1, len);
  reps_[3] = reps_[2];
  reps_[2] = reps_[1];
  reps_[1] = reps_[0];
  reps_[0] = dist;
  state_ = state_ < LIT_STATES ? 7 : 10;
  copy(dist, len);
}

void LzmaCraft::short_rep() {
  const unsigned ps = pos_state();
  bit(is_match_[state_][ps], 1);
  bit(is_rep_[state_], 1);
  bit(is_rep_g0_[state_], 0);
  bit(is_rep0_long_[state_][ps], 0);
  state_ = state_ < LIT_STATES ? 9 : 11;
  copy(reps_[0], 1);
}

void LzmaCraft::long_rep(unsigned index, uint32_t len) {
  assert(index < 4);
  const unsigned ps = pos_state();
  bit(is_match_[state_][ps], 1);
  bit(is_rep_[state_], 1);
  if (index == 0) {
    bit(is_rep_g0_[state_], 0);
    bit(is_rep0_long_[state_][ps], 1);
  } else {
    bit(is_rep_g0_[state_], 1);
    bit(is_rep_g1_[state_], index == 1 ? 0 : 1);
    if (index > 1) bit(is_rep_g2_[state_], index == 2 ? 0 : 1);
  }
  const uint32_t dist = reps_[index];
  // Moves the chosen distance to the front: 5, 9, 2, 7 with index 2 becomes 2, 5, 9, 7.
  for (unsigned i = index; i > 0; i--) reps_[i] = reps_[i - 1];
  reps_[0] = dist;
  length(rep_len_, len, ps);
  state_ = state_ < LIT_STATES ? 8 : 11;
  copy(dist, len);
}

// A match of length 2 whose coded distance is all ones. It writes no output, so state and repeat
// distances stay as they were.
void LzmaCraft::end_marker() {
  const unsigned ps = pos_state();
  bit(is_match_[state_][ps], 1);
  bit(is_rep_[state_], 0);
  length(match_len_, 2, ps);
  distance(0xFFFFFFFF, 2);
}

std::vector<uint8_t> LzmaCraft::finish() {
  // One shift for the held-back byte and four for the remaining bytes of low_.
  for (int i = 0; i < 5; i++) shift_low();
  return stream_;
}
