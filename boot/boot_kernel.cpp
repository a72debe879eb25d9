// boot_kernel: from the entry stub's jump to the jump into the kernel.
#include <stdint.h>

#include "boot/bss.h"
#include "boot/cache_sync.h"
#include "boot/decode.h"
#include "boot/layout.h"
#include "boot/payload.h"
#include "boot/texts.h"
#include "console/console.h"
#include "platform/cpu.h"

[[noreturn]] static void stop(const char* first, const char* second, const char* third) {
  if (first) console_printf(first);
  if (second) console_printf(second);
  console_printf(third);
  halt();
}

// Entered by startup's jump with the boot arguments still in a0 to a3 and
// sp = stack_top - 16; never returns.
extern "C" [[noreturn]] void boot_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  console_printf(msg_banner);
  console_printf(msg_banner2);
  kernel_load_addr = LOAD_ADDR;

  payload_setup(reinterpret_cast<const uint8_t*>(payload_start),
                reinterpret_cast<const uint8_t*>(image_end));
  // A payload too short for its header leaves kernel_size 0, which the
  // decode step refuses as a data error.
  uint32_t props;
  if (read_header(&props)) {
    if (!props_accepted(props)) stop(msg_bad_props, nullptr, msg_halted);
    split_props(props);
  }

  console_printf(msg_decompressing);
  if (kernel_decompress(reinterpret_cast<uint8_t*>(LOAD_ADDR),
                        reinterpret_cast<uint32_t*>(stack_top)) != LZMA_RESULT_OK)
    stop(msg_failed, msg_data_error, msg_halted);
  console_printf(msg_done);

  const uint32_t entry = kernel_load_addr;
  sync_kernel_caches(entry, kernel_size);
  console_printf(msg_starting, entry);
  enter_kernel(a0, a1, a2, a3, entry);
}
