// liblzma, kept apart from the SDK's headers.
#include <lzma.h>

#include "tests/boot/test_support.h"

bool liblzma_decode(const Bytes& stream, unsigned lc, unsigned lp, unsigned pb, uint64_t size,
                    Bytes* out) {
  Bytes file;
  file.push_back(static_cast<uint8_t>(lc + 9 * lp + 45 * pb));
  const uint32_t dict = 1u << 24;
  for (int i = 0; i < 4; i++) file.push_back(static_cast<uint8_t>(dict >> (8 * i)));
  for (int i = 0; i < 8; i++) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
  file.insert(file.end(), stream.begin(), stream.end());

  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
  out->assign(1 << 24, 0);
  strm.next_in = file.data();
  strm.avail_in = file.size();
  strm.next_out = out->data();
  strm.avail_out = out->size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  out->resize(out->size() - strm.avail_out);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END;
}
