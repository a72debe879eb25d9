// The payload cursor, the LZMA alone header and the properties byte.
#include "boot/payload.h"

#include "boot/bss.h"

void payload_setup(const uint8_t* start, const uint8_t* end) {
  payload_pos = start;
  payload_left = static_cast<uint32_t>(end - start);
}

extern "C" uint32_t payload_read_byte() {
  payload_left -= 1;
  const uint32_t byte = *payload_pos;
  payload_pos += 1;
  return byte;
}

bool read_header(uint32_t* props) {
  // Without the whole header the reads would run past the image end.
  if (payload_left < PAYLOAD_HEADER_SIZE) return false;

  *props = payload_read_byte();
  for (int i = 0; i < 4; i++) payload_read_byte();   // dictionary size: the kernel region is the dictionary

  // The low 32 bits of the 64-bit size, little-endian, each byte unsigned.
  uint32_t size = payload_read_byte();
  size |= payload_read_byte() << 8;
  size |= payload_read_byte() << 16;
  size |= payload_read_byte() << 24;
  kernel_size = size;

  for (int i = 0; i < 4; i++) payload_read_byte();   // high 32 bits of the size
  return true;
}

bool props_accepted(uint32_t props) {
  return props < PROPS_LIMIT;
}

void split_props(uint32_t props) {
  // Repeated subtraction: no division routine on the board.
  uint32_t pb = 0;
  while (props >= 45) {
    props -= 45;
    pb++;
  }
  decoder_state.pb = pb;
  uint32_t lp = 0;
  while (props >= 9) {
    props -= 9;
    lp++;
  }
  decoder_state.lp = lp;
  decoder_state.lc = props;
}
