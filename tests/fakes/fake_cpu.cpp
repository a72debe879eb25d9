#include "tests/fakes/fake_cpu.h"

#include "boot/cpu.h"

namespace fake_cpu {
namespace {
std::vector<CacheOp> ops;
}

void reset() { ops.clear(); }

const std::vector<CacheOp>& cache_ops() { return ops; }

}  // namespace fake_cpu

using fake_cpu::CacheOp;

void cache_writeback_inv_d(uint32_t addr) { fake_cpu::ops.push_back({CacheOp::WRITEBACK_INV_D, addr}); }

void cache_invalidate_i(uint32_t addr) { fake_cpu::ops.push_back({CacheOp::INVALIDATE_I, addr}); }

void halt() { throw fake_cpu::Halted{}; }

void enter_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t entry) {
  throw fake_cpu::KernelEntered{a0, a1, a2, a3, entry};
}
