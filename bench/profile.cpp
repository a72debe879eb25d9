/*
 * Counts executed instructions by loader part. Each block's address is looked up in sorted ranges
 * that must not overlap, with the last hit tried first.
 */
#include "bench/profile.h"

#include <algorithm>

namespace bench {

Profile::Profile(std::vector<Range> ranges, uint32_t run_begin, uint32_t run_end, uint32_t link_addr)
    : ranges_(std::move(ranges)), run_begin_(run_begin), run_end_(run_end), link_addr_(link_addr) {
  std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
}

void Profile::block(uint32_t pc, uint32_t instructions) {
  Part p;
  if (pc >= run_begin_ && pc < run_end_) {
    // The loader first runs at its load address, so those addresses are shifted to link addresses
    // for the lookup.
    p = moved_ ? Part::Kernel : part_at(pc - run_begin_ + link_addr_);
  } else {
    // Never reset: once a block runs outside the load range, later blocks inside it are the
    // kernel's.
    moved_ = true;
    p = part_at(pc);
  }
  counts_[int(p)] += instructions;
}

uint64_t Profile::boot() const {
  uint64_t sum = 0;
  for (int i = 0; i < PART_COUNT; ++i)
    if (Part(i) != Part::Kernel) sum += counts_[i];
  return sum;
}

Part Profile::part_at(uint32_t addr) {
  // Most blocks stay in the routine of the block before.
  if (last_ < ranges_.size() && addr >= ranges_[last_].begin && addr < ranges_[last_].end)
    return ranges_[last_].part;
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), addr,
                             [](uint32_t a, const Range& r) { return a < r.begin; });
  // Covers addresses before the first range and in gaps between ranges.
  if (it == ranges_.begin() || addr >= std::prev(it)->end) return Part::Other;
  last_ = size_t(std::prev(it) - ranges_.begin());
  return ranges_[last_].part;
}

}  // namespace bench
