// Cache maintenance over the decoded kernel.
#pragma once

#include <stdint.h>

// Write back and invalidate the D-cache, then invalidate the I-cache, line
// by line from the line of start to the line of start + size - 1, both
// included. size must be at least 1.
void sync_kernel_caches(uint32_t start, uint32_t size);
