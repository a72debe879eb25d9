#include "boot/cache_sync.h"

#include "boot/layout.h"
#include "platform/cpu.h"

void sync_kernel_caches(uint32_t start, uint32_t size) {
  const uint32_t mask = ~(CACHE_LINE_SIZE - 1);
  cache_sync_lines(start & mask, (start + size - 1) & mask);
}
