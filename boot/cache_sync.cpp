#include "boot/cache_sync.h"

#include "boot/cpu.h"
#include "boot/layout.h"

void sync_kernel_caches(uint32_t start, uint32_t size) {
  const uint32_t mask = ~(CACHE_LINE_SIZE - 1);
  const uint32_t last = (start + size - 1) & mask;
  // The D-cache write-back must reach memory before the I-cache refetches it.
  for (uint32_t line = start & mask;; line += CACHE_LINE_SIZE) {
    cache_writeback_inv_d(line);
    cache_invalidate_i(line);
    if (line == last) break;
  }
}
