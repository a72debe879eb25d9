/*
 * The LZMA SDK decoder and nothing else: one LzmaDec_DecodeToDic over an
 * LZMA alone file, with the output as its dictionary. What a boot costs
 * without the loader around it.
 */
#include "LzmaDec.h"

#define HEADER_SIZE 13  /* properties, dictionary size, 64-bit size */

UInt32 bare_result;

int bare_decode(const Byte *in, SizeT in_size, Byte *out, CLzmaProb *probs);

/* 0 decoded all of it, 1 bad header, 2 data error, 3 short output. */
int bare_decode(const Byte *in, SizeT in_size, Byte *out, CLzmaProb *probs)
{
  CLzmaDec dec;
  SizeT out_size, in_used;
  ELzmaStatus status;

  if (in_size < HEADER_SIZE || LzmaProps_Decode(&dec.prop, in, LZMA_PROPS_SIZE) != SZ_OK)
    return 1;
  out_size = (SizeT)in[5] | (SizeT)in[6] << 8 | (SizeT)in[7] << 16 | (SizeT)in[8] << 24;
  dec.probs = probs;
  dec.dic = out;
  dec.dicBufSize = out_size;
  LzmaDec_Init(&dec);
  in_used = in_size - HEADER_SIZE;
  if (LzmaDec_DecodeToDic(&dec, out_size, in + HEADER_SIZE, &in_used, LZMA_FINISH_ANY, &status) != SZ_OK)
    return 2;
  return dec.dicPos == out_size ? 0 : 3;
}
