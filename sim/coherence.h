// Cache coherence as the simulator can see it without caches: per 32-byte
// line, whether the last store to it was followed by Hit_Writeback_Inv_D and
// then Hit_Invalidate_I. A line in any other state would be stale in the
// instruction cache, or not yet in memory, on the board.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class Coherence {
 public:
  explicit Coherence(uint32_t ram_size) : state_(ram_size / 32, Clean) {}

  void store(uint32_t phys, unsigned size);
  void cache_op(uint8_t op, uint32_t phys);
  // Lines of [phys, phys + size) that are not coherent; each line is
  // reported once per store.
  std::vector<uint32_t> fetch(uint32_t phys, uint32_t size);
  // Every line of [begin, end) that is not coherent.
  std::vector<uint32_t> stale_lines(uint32_t begin, uint32_t end) const;

 private:
  enum State : uint8_t { Clean, Stored, WrittenBack, Reported = 0x80 };
  std::vector<uint8_t> state_;
};

}  // namespace sim
