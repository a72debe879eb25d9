// Kernel decompression: one decode over the LZMA SDK 9.22 decoder, with
// the output as its own dictionary and the workspace as its only memory.
//
// 9.22 differs from what the loader promises in four places; each is
// closed below where it arises:
//   1. it refuses a first stream byte other than 0;
//   2. it checks distances against the header's dictionary size;
//   3. it reports running out of input as a status, not an error;
//   4. after the end marker it also asks for a range code of zero.
#include "boot/decode.h"

#include "LzmaDec.h"
#include "boot/bss.h"
#include "boot/layout.h"

namespace {

// Private to LzmaDec.c in 9.22: LZMA_BASE_SIZE, LZMA_LIT_SIZE.
constexpr uint32_t BASE_WORDS = 1846;      // the fixed models
constexpr uint32_t LITERAL_WORDS = 768;    // one literal table per context

// The range coder starts from the first five stream bytes.
constexpr uint32_t RANGE_CODER_START = 5;

// Private to LzmaDec.c in 9.22: kMatchSpecLenStart, the remainLen it
// leaves once it has decoded the end marker.
constexpr unsigned END_MARKER_SEEN = 274;

}  // namespace

uint32_t workspace_words(uint32_t lc, uint32_t lp) {
  return BASE_WORDS + (LITERAL_WORDS << (lc + lp));
}

int lzma_decode(DecoderState* state, const uint8_t* in, uint32_t in_size, uint32_t* in_used,
                uint8_t* out, uint32_t out_size, uint32_t* out_done) {
  if (in_size < RANGE_CODER_START) return LZMA_RESULT_DATA_ERROR;

  CLzmaDec dec;
  dec.prop.lc = state->lc;
  dec.prop.lp = state->lp;
  dec.prop.pb = state->pb;
  // 2. 9.22 limits distances by the dictionary size once it has written
  // that many bytes, and by the bytes written until then. A size no
  // output reaches leaves only the second test.
  dec.prop.dicSize = 0xFFFFFFFF;
  dec.probs = state->probs;
  dec.dic = out;
  dec.dicBufSize = out_size;
  LzmaDec_Init(&dec);

  // 1. The code starts from bytes 1 to 4; byte 0 carries nothing, but
  // 9.22 refuses it unless it is 0. Start the range coder from a copy
  // with 0 in its place, so the input is never written. With no room for
  // output this call stops right after the start and decodes nothing.
  const Byte start[RANGE_CODER_START] = {0, in[1], in[2], in[3], in[4]};
  SizeT start_used = RANGE_CODER_START;
  ELzmaStatus status;
  LzmaDec_DecodeToDic(&dec, 0, start, &start_used, LZMA_FINISH_ANY, &status);

  // FINISH_ANY: a stream that goes on past out_size is fine.
  SizeT used = in_size - RANGE_CODER_START;
  const SRes res = LzmaDec_DecodeToDic(&dec, out_size, in + RANGE_CODER_START, &used,
                                       LZMA_FINISH_ANY, &status);
  if (res == SZ_OK) {
    // 3. Input exhausted in a symbol or in the final normalisation.
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT) return LZMA_RESULT_DATA_ERROR;
  } else if (dec.remainLen != END_MARKER_SEEN) {
    // A true data error. 9.22 leaves its counts stale here.
    return LZMA_RESULT_DATA_ERROR;
  }
  // 4. Either the output is full or the end marker came: success, whatever
  // the code holds.
  *in_used = RANGE_CODER_START + static_cast<uint32_t>(used);
  *out_done = static_cast<uint32_t>(dec.dicPos);
  return LZMA_RESULT_OK;
}

int kernel_decompress(uint8_t* out, uint32_t* workspace) {
  // An empty kernel has no lines to sync; a larger one would run into the
  // loader at LINK_ADDR. A short payload leaves kernel_size 0 as well.
  if (kernel_size == 0 || kernel_size > MAX_KERNEL_SIZE) return LZMA_RESULT_DATA_ERROR;
  decoder_state.probs = workspace;
  uint32_t in_used;
  uint32_t out_done;
  return lzma_decode(&decoder_state, payload_pos, payload_left, &in_used, out, kernel_size,
                     &out_done);
}
