// Host stand-ins for the BSS words, for the host builds of the logic.
#include "boot/bss.h"

uint32_t payload_left;
const uint8_t* payload_pos;
DecoderState decoder_state;
uint32_t kernel_size;
uint32_t kernel_load_addr;

void clear_bss() {
  payload_left = 0;
  payload_pos = nullptr;
  decoder_state = DecoderState{};
  kernel_size = 0;
  kernel_load_addr = 0;
}
