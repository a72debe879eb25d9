// Kernel decompression over the LZMA SDK decoder.
#pragma once

#include <stdint.h>

#include "boot/bss.h"

constexpr int LZMA_RESULT_OK = 0;
constexpr int LZMA_RESULT_DATA_ERROR = 1;

// 32-bit probability words the decoder needs for lc and lp.
uint32_t workspace_words(uint32_t lc, uint32_t lp);

// One decode of in[0, in_size) into out[0, out_size), out being its own
// dictionary and state->probs the only other memory. LZMA_RESULT_OK or
// LZMA_RESULT_DATA_ERROR. On success only, *out_done gets the bytes written
// and *in_used the bytes taken, with the byte of the final normalisation
// when one was needed. When that byte is missing, 9.22 withholds the last
// symbol as well as reporting the error.
int lzma_decode(DecoderState* state, const uint8_t* in, uint32_t in_size, uint32_t* in_used,
                uint8_t* out, uint32_t out_size, uint32_t* out_done);

// The boot flow's decode step: probs := workspace, then one decode from
// the payload cursor into out, kernel_size bytes. A kernel_size of 0 or
// above MAX_KERNEL_SIZE is refused as a data error before anything is read.
int kernel_decompress(uint8_t* out, uint32_t* workspace);
