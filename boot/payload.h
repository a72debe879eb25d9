// The payload cursor and the LZMA alone header.
#pragma once

#include <stdint.h>

constexpr uint32_t PAYLOAD_HEADER_SIZE = 13;   // properties, dictionary size, 64-bit size
constexpr uint32_t PROPS_LIMIT = 225;          // 9 * 5 * 5 combinations of lc, lp, pb

// Point the cursor at [start, end).
void payload_setup(const uint8_t* start, const uint8_t* end);
// The byte at payload_pos, 0 to 255; moves the cursor on by one.
extern "C" uint32_t payload_read_byte();
// Read the 13 header bytes and set kernel_size; *props gets byte 0.
// A payload shorter than the header reads nothing and returns false.
bool read_header(uint32_t* props);
// Below 225: lc, lp and pb in range.
bool props_accepted(uint32_t props);
// Split props into decoder_state's pb, lp and lc.
void split_props(uint32_t props);
