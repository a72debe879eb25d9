// CPU operations of the boot path and the console's fatal stop. The target
// backend is cpu_mips.S; host tests link a fake that records each call.
#pragma once

#include <stdint.h>

extern "C" {
// For each 32-byte line from first up to last, both included: cache
// Hit_Writeback_Inv_D (0x15), then Hit_Invalidate_I (0x10), so the I-cache
// refetches what the D-cache wrote back. first and last lie on line
// boundaries and first <= last; the loop stops only on last.
void cache_sync_lines(uint32_t first, uint32_t last);
// A branch to itself, for ever.
[[noreturn]] void halt();
// Jump to entry with a0 to a3 = the boot arguments and sp = stack_top - 16,
// the value boot_kernel was entered with.
[[noreturn]] void enter_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t entry);
}
