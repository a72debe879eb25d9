// liblzma's raw LZMA1 decoder as an independent reference for the decode,
// kept apart from the SDK's headers.
#pragma once

#include <lzma.h>
#include <stddef.h>
#include <stdint.h>

struct ReferenceRun {
  lzma_ret ret;   // of the last lzma_code call
  size_t in;      // bytes taken
  size_t out;     // bytes written
};

// Decodes in[0, in_size) into out[0, out_size) until liblzma stops making
// progress. size UINT64_MAX: an end marker may come anywhere, and the run
// also stops when out is full; any other size: exactly that many bytes, no
// end marker. A preset of preset_size zero bytes stands before the output,
// so matches may reach that far back.
ReferenceRun liblzma_raw(const uint8_t* in, size_t in_size, unsigned lc, unsigned lp, unsigned pb,
                         uint32_t dict_size, uint64_t size, uint32_t preset_size, uint8_t* out,
                         size_t out_size);
