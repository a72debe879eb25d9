// A small LZMA encoder for crafted streams: the test picks every symbol
// (literal, match with its distance and length, one-byte repeat, end
// marker), and the range coder and probability model are the format's own,
// so a decoder reads back exactly those symbols. It also keeps what a
// decoder writes, for the expected output.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class LzmaCraft {
 public:
  LzmaCraft(unsigned lc, unsigned lp, unsigned pb);

  void literal(uint8_t byte);
  void literals(const std::string& text);
  void literals(const std::vector<uint8_t>& bytes);
  // A match with a new distance (1 = the byte before), length 2 to 273.
  void match(uint32_t distance, uint32_t length);
  // One byte from the most recent distance.
  void short_rep();
  // A match of length 2 to 273 from the index-th most recent distance
  // (0 to 3), which then becomes the most recent.
  void long_rep(unsigned index, uint32_t length);
  void end_marker();
  // Flushes the range coder and returns the raw stream.
  std::vector<uint8_t> finish();

  // The bytes a decoder writes for the symbols so far, up to the first
  // symbol that reaches back before the output start.
  const std::vector<uint8_t>& output() const { return output_; }
  // Whether the last bit coded left the range below 2^24: the decoder's
  // final normalisation then needs the stream's last byte.
  bool last_bit_normalised() const { return normalised_; }

 private:
  using Prob = uint16_t;
  struct LenModel {
    Prob choice = 1024, choice2 = 1024;
    Prob low[16][8], mid[16][8], high[256];
    LenModel();
  };

  void bit(Prob& prob, unsigned b);
  void direct_bits(uint32_t value, unsigned count);
  void shift_low();
  void tree(Prob* probs, unsigned bits, uint32_t value);
  void reverse_tree(Prob* probs, unsigned bits, uint32_t value);
  void length(LenModel& model, uint32_t len, unsigned pos_state);
  void distance(uint32_t dist, uint32_t len);
  void put(uint8_t byte);
  // The output of a match or repeat: len bytes from dist back. A distance
  // past the start makes the stream one the loader refuses.
  void copy(uint32_t dist, uint32_t len);
  unsigned pos_state() const { return pos_ & ((1u << pb_) - 1); }

  unsigned lc_, lp_, pb_;
  // Range encoder.
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint64_t cache_size_ = 1;
  bool normalised_ = false;
  std::vector<uint8_t> stream_;
  // Coder state.
  unsigned state_ = 0;
  uint32_t reps_[4] = {1, 1, 1, 1};
  uint32_t pos_ = 0;
  bool valid_ = true;
  std::vector<uint8_t> output_;
  // Probability model.
  Prob is_match_[12][16], is_rep_[12], is_rep_g0_[12], is_rep_g1_[12], is_rep_g2_[12];
  Prob is_rep0_long_[12][16];
  Prob pos_slot_[4][64], pos_special_[114], align_[16];
  LenModel match_len_, rep_len_;
  std::vector<Prob> literal_;
};
