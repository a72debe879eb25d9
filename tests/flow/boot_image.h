// Real boot images for the simulator tests, linked at test time from a
// payload, with the layout values the link gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/pack.h"

namespace flow {

using Bytes = std::vector<uint8_t>;

struct BootImage {
  Bytes loader_bin;
  Bytes elf;
  uint32_t payload_start, image_end, bss_start, bss_end, stack_top;
  uint32_t boot_kernel;   // its link address
};

// loader.bin and boot.elf around `payload`, as the packer makes them.
BootImage make_image(const Bytes& payload);

// The stand-in kernel, and its payload with the default settings.
const Bytes& standin_kernel();
const Bytes& standin_payload();

// A kernel of `size` bytes of big-endian MIPS code that begins with the
// stand-in kernel.
Bytes sized_kernel(uint32_t size);

// An LZMA alone payload of `kernel` with an end marker (liblzma's encoder),
// its header recording `recorded_size`.
Bytes payload_with_end_marker(const Bytes& kernel, uint32_t recorded_size);

// What the stand-in kernel prints for these hand-off values.
std::string standin_line(const uint32_t a[4], uint32_t sp);

// The console's byte stream for `text`: a carriage return after each line feed.
std::string wire(const std::string& text);

}  // namespace flow
