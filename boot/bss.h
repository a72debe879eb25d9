// The loader's eight global words, in their BSS order. The target defines
// them in bss.S so that the order is fixed; host builds define them in
// bss_host.cpp.
#pragma once

#include <stdint.h>

// The decoder's properties and the address of its probability workspace.
struct DecoderState {
  uint32_t lc;       // literal context bits, 0 to 8
  uint32_t lp;       // literal position bits, 0 to 4
  uint32_t pb;       // position bits, 0 to 4
  uint32_t* probs;   // first word of the workspace
};

extern "C" {
extern uint32_t payload_left;          // payload bytes not yet read
extern const uint8_t* payload_pos;     // next unread payload byte
extern DecoderState decoder_state;     // lc, lp, pb, probs
extern uint32_t kernel_size;           // low 32 bits of the header's size
extern uint32_t kernel_load_addr;      // where the kernel is decoded and entered
}

// Host builds only: zero the eight words, as startup's BSS clear does.
void clear_bss();
