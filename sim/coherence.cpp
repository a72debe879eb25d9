/*
 * Tracks a state byte for each 32-byte line of RAM. A store sends its lines back to Stored from
 * whatever state they were in; the D-cache op moves Stored to WrittenBack, and the I-cache op
 * moves only WrittenBack to Clean, so the two ops in the wrong order leave a line incoherent.
 * Addresses past RAM are ignored.
 */
#include "sim/coherence.h"

namespace sim {

namespace {
constexpr uint8_t HIT_WRITEBACK_INV_D = 0x15;
constexpr uint8_t HIT_INVALIDATE_I = 0x10;
}  // namespace

void Coherence::store(uint32_t phys, unsigned size) {
  if (size == 0) return;
  for (uint64_t line = phys / 32; line <= (uint64_t(phys) + size - 1) / 32 && line < state_.size(); ++line)
    state_[line] = Stored;
}

void Coherence::cache_op(uint8_t op, uint32_t phys) {
  uint32_t line = phys / 32;
  if (line >= state_.size()) return;
  uint8_t s = state_[line] & ~Reported;
  if (op == HIT_WRITEBACK_INV_D && s == Stored)
    state_[line] = WrittenBack | (state_[line] & Reported);
  else if (op == HIT_INVALIDATE_I && s == WrittenBack)
    state_[line] = Clean;
}

std::vector<uint32_t> Coherence::fetch(uint32_t phys, uint32_t size) {
  std::vector<uint32_t> bad;
  if (size == 0) return bad;
  for (uint64_t line = phys / 32; line <= (uint64_t(phys) + size - 1) / 32 && line < state_.size(); ++line) {
    mark_checked(line);
    uint8_t& s = state_[line];
    if (s != Clean && !(s & Reported)) {
      bad.push_back(uint32_t(line * 32));
      s |= Reported;
    }
  }
  return bad;
}

std::vector<uint32_t> Coherence::stale_lines(uint32_t begin, uint32_t end) {
  std::vector<uint32_t> bad;
  for (uint64_t line = begin / 32; line * 32 < end && line < state_.size(); ++line) {
    mark_checked(line);
    if ((state_[line] & ~Reported) != Clean) bad.push_back(uint32_t(line * 32));
  }
  return bad;
}

void Coherence::mark_checked(uint64_t line) {
  if (checked_[line]) return;
  checked_[line] = true;
  ++lines_checked_;
}

}  // namespace sim
