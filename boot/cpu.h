// CPU operations of the boot path and the console's fatal stop. The target
// backend is cpu_mips.S; host tests link a fake that records each call.
#pragma once

#include <stdint.h>

extern "C" {
// cache Hit_Writeback_Inv_D (0x15) on the line holding addr.
void cache_writeback_inv_d(uint32_t addr);
// cache Hit_Invalidate_I (0x10) on the line holding addr.
void cache_invalidate_i(uint32_t addr);
// A branch to itself, for ever.
[[noreturn]] void halt();
// Jump to entry with a0 to a3 = the boot arguments and sp = stack_top - 16,
// the value boot_kernel was entered with.
[[noreturn]] void enter_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t entry);
}
