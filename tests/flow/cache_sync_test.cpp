// The kernel cache sync: which lines, in which order, for which sizes.
#include "boot/cache_sync.h"

#include <gtest/gtest.h>

#include "boot/layout.h"
#include "tests/fakes/fake_cpu.h"

namespace {

using fake_cpu::CacheOp;

// The expected first_line and lines are spelled out per case, so the test does not repeat the
// rounding it checks.
struct SyncCase {
  uint32_t start;
  uint32_t size;
  uint32_t first_line;
  uint32_t lines;
};

// Test names must be unique within the suite, so no two cases may share both start and size; the
// unaligned case becomes at_30_size_4.
std::string sync_name(const SyncCase& c) {
  return "at_" + std::to_string(c.start - LOAD_ADDR) + "_size_" + std::to_string(c.size);
}
void PrintTo(const SyncCase& c, std::ostream* os) { *os << sync_name(c); }

class KernelCacheSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(KernelCacheSync, CoversFirstToLastLineDBeforeI) {
  const SyncCase& c = GetParam();
  // The fake's log outlives a call, so operations left from an earlier case would upset the count
  // below.
  fake_cpu::reset();
  sync_kernel_caches(c.start, c.size);

  const auto& ops = fake_cpu::cache_ops();
  // Fatal on mismatch, because the loop indexes ops up to 2 * lines - 1.
  ASSERT_EQ(ops.size(), 2u * c.lines);
  for (uint32_t i = 0; i < c.lines; ++i) {
    const uint32_t line = c.first_line + i * CACHE_LINE_SIZE;
    // The write-back goes first so that an instruction refill of the line finds the new bytes in
    // memory.
    EXPECT_EQ(ops[2 * i], (CacheOp{CacheOp::WRITEBACK_INV_D, line})) << "line " << i;
    EXPECT_EQ(ops[2 * i + 1], (CacheOp{CacheOp::INVALIDATE_I, line})) << "line " << i;
  }
  // Nothing at or above the loader, whatever the size.
  for (const CacheOp& op : ops) EXPECT_LT(op.addr, LINK_ADDR);
}

// Sizes straddle line boundaries: 15824597 is 494518 * 32 + 21, and the 21 left-over bytes need
// one more line.
INSTANTIATE_TEST_SUITE_P(
    Sizes, KernelCacheSync,
    ::testing::Values(SyncCase{LOAD_ADDR, 1, LOAD_ADDR, 1},
                      SyncCase{LOAD_ADDR, 32, LOAD_ADDR, 1},
                      SyncCase{LOAD_ADDR, 33, LOAD_ADDR, 2},
                      SyncCase{LOAD_ADDR, 64, LOAD_ADDR, 2},
                      SyncCase{LOAD_ADDR, 65, LOAD_ADDR, 3},
                      SyncCase{LOAD_ADDR, 15824597, LOAD_ADDR, 494519},
                      SyncCase{LOAD_ADDR, MAX_KERNEL_SIZE, LOAD_ADDR, MAX_KERNEL_SIZE / 32},
                      // A start inside a line still syncs that line and the one
                      // holding the last byte.
                      SyncCase{LOAD_ADDR + 30, 4, LOAD_ADDR, 2}),
    [](const auto& info) { return sync_name(info.param); });

TEST(KernelCacheSync, LargestKernelEndsJustBelowTheLoader) {
  fake_cpu::reset();
  sync_kernel_caches(LOAD_ADDR, MAX_KERNEL_SIZE);
  // An operation carries its line's start address, hence one line below LINK_ADDR.
  EXPECT_EQ(fake_cpu::cache_ops().back().addr, LINK_ADDR - CACHE_LINE_SIZE);
}

}  // namespace
