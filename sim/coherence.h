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
  explicit Coherence(uint32_t ram_size) : state_(ram_size / 32, Clean), checked_(ram_size / 32, false) {}

  void store(uint32_t phys, unsigned size);
  void cache_op(uint8_t op, uint32_t phys);
  // Lines of [phys, phys + size) that are not coherent; each line is
  // reported once per store.
  std::vector<uint32_t> fetch(uint32_t phys, uint32_t size);
  // Every line of [begin, end) that is not coherent.
  std::vector<uint32_t> stale_lines(uint32_t begin, uint32_t end);
  // How many lines fetch and stale_lines have looked at, each once.
  uint64_t lines_checked() const { return lines_checked_; }

 private:
  enum State : uint8_t { Clean, Stored, WrittenBack, Reported = 0x80 };
  void mark_checked(uint64_t line);

  std::vector<uint8_t> state_;
  std::vector<bool> checked_;
  uint64_t lines_checked_ = 0;
};

}  // namespace sim
