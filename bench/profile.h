// Executed instructions of a boot, by part of the loader: each block the
// simulator runs is added, by its size, to the part whose code holds its
// first address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

enum class Part { Stub, StubCopy, StubLineSync, Decoder, Libc, Adapter, CacheSync, BootFlow, Console, Other, Kernel };
constexpr int PART_COUNT = 11;

// [begin, end) of one routine at its link address.
struct Range {
  uint32_t begin, end;
  Part part;
};

class Profile {
 public:
  // The loader starts in [run_begin, run_end), a copy of its image linked
  // for link_addr; once it has run elsewhere, that range is the kernel's.
  Profile(std::vector<Range> ranges, uint32_t run_begin, uint32_t run_end, uint32_t link_addr);

  void block(uint32_t pc, uint32_t instructions);

  uint64_t count(Part p) const { return counts_[int(p)]; }
  // Everything but the kernel.
  uint64_t boot() const;

 private:
  Part part_at(uint32_t addr);

  std::vector<Range> ranges_;  // sorted, not overlapping
  uint32_t run_begin_, run_end_, link_addr_;
  bool moved_ = false;
  size_t last_ = 0;
  std::array<uint64_t, PART_COUNT> counts_{};
};

}  // namespace bench
