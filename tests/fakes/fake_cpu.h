// Host stand-in for the CPU operations of platform/cpu.h. halt() and
// enter_kernel() throw, so a test can catch the stop and look at it;
// cache_sync_lines() records each line's pair of operations, and throws
// std::invalid_argument on a range the target's loop would never leave.
#pragma once

#include <stdint.h>

#include <vector>

namespace fake_cpu {

// Thrown by halt().
struct Halted {};

// Thrown by enter_kernel(), with its arguments.
struct KernelEntered {
  uint32_t a0, a1, a2, a3, entry;
};

struct CacheOp {
  enum Op { WRITEBACK_INV_D, INVALIDATE_I };
  Op op;
  uint32_t addr;
  bool operator==(const CacheOp& o) const { return op == o.op && addr == o.addr; }
};

void reset();
// Every cache operation since reset, in order.
const std::vector<CacheOp>& cache_ops();

}  // namespace fake_cpu
