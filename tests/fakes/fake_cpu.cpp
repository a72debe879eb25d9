/*
 * Keeps cache operations in one list shared by the whole process, which cache_sync_lines appends
 * to and only reset empties, while halt and enter_kernel leave by exception and so never return to
 * their caller.
 */
#include "tests/fakes/fake_cpu.h"

#include <stdexcept>

#include "platform/cpu.h"

namespace fake_cpu {
namespace {
std::vector<CacheOp> ops;
}

void reset() { ops.clear(); }

const std::vector<CacheOp>& cache_ops() { return ops; }

}  // namespace fake_cpu

using fake_cpu::CacheOp;

void cache_sync_lines(uint32_t first, uint32_t last) {
  // The backend's loop would run through all of memory on such a range.
  if (first % 32 || last % 32 || first > last)
    throw std::invalid_argument("cache_sync_lines: first and last must be lines, first <= last");
  // last is included, and the exit test comes before the step: with last = 0xffffffe0 the next
  // line would wrap to 0, so a test for line <= last would never end the loop.
  for (uint32_t line = first;; line += 32) {
    fake_cpu::ops.push_back({CacheOp::WRITEBACK_INV_D, line});
    fake_cpu::ops.push_back({CacheOp::INVALIDATE_I, line});
    if (line == last) break;
  }
}

void halt() { throw fake_cpu::Halted{}; }

void enter_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t entry) {
  throw fake_cpu::KernelEntered{a0, a1, a2, a3, entry};
}
