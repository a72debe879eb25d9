/*
 * Builds repeatable test data from a seed and runs it through the LZMA SDK in memory. sdk_encode
 * returns a stream without its properties header, so sdk_decode_unadapted has to rebuild that
 * header from the same lc, lp and pb. Both SDK calls take their memory from the malloc-backed heap
 * object. GuardedInput lays a copy of its bytes directly against a page without access.
 */
#include "tests/boot/test_support.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "LzmaDec.h"
#include "LzmaEnc.h"

namespace {

void* sdk_alloc(void*, size_t size) { return malloc(size); }
void sdk_free(void*, void* p) { free(p); }
ISzAlloc heap = {sdk_alloc, sdk_free};

}  // namespace

Bytes kernel_like(size_t size, uint32_t seed) {
  uint32_t x = seed;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  Bytes out;
  while (out.size() < size) {
    const uint32_t r = next();
    const size_t len = 4 + (r >> 8) % 60;
    if (out.size() < 64 || (r & 3) == 0) {
      for (size_t i = 0; i < len; i++) out.push_back(static_cast<uint8_t>(next() >> 24));
    } else {
      const size_t reach = (r & 4) ? 64 : 65536;   // near or far
      // The cap at out.size() keeps the source inside what is already written: with 100 bytes out,
      // a far copy reaches back 1 to 100.
      const size_t dist = 1 + (next() >> 8) % std::min(reach, out.size());
      // out.size() grows with each push, so the distance stays fixed, and one shorter than len
      // repeats the bytes just copied.
      for (size_t i = 0; i < len; i++) out.push_back(out[out.size() - dist]);
    }
  }
  out.resize(size);
  return out;
}

Bytes sdk_encode(const Bytes& data, unsigned lc, unsigned lp, unsigned pb, bool end_marker,
                 uint32_t dict_size) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.lc = static_cast<int>(lc);
  props.lp = static_cast<int>(lp);
  props.pb = static_cast<int>(pb);
  props.dictSize = dict_size;
  props.numThreads = 1;
  Bytes out(data.size() + data.size() / 2 + 1024);
  SizeT out_size = out.size();
  Byte header[LZMA_PROPS_SIZE];
  SizeT header_size = sizeof header;
  const SRes res = LzmaEncode(out.data(), &out_size, data.data(), data.size(), &props, header,
                              &header_size, end_marker ? 1 : 0, nullptr, &heap, &heap);
  if (res != SZ_OK) throw std::runtime_error("LzmaEncode failed");
  out.resize(out_size);
  return out;
}

int sdk_decode_unadapted(const Bytes& stream, unsigned lc, unsigned lp, unsigned pb,
                         uint32_t dict_size, uint32_t out_size) {
  // The first byte packs three settings: lc 1, lp 2, pb 2 give 1 + 18 + 90 = 109. The dictionary
  // size follows, low byte first.
  const Byte props[LZMA_PROPS_SIZE] = {
      static_cast<Byte>(lc + 9 * lp + 45 * pb), static_cast<Byte>(dict_size),
      static_cast<Byte>(dict_size >> 8), static_cast<Byte>(dict_size >> 16),
      static_cast<Byte>(dict_size >> 24)};
  Bytes out(out_size);
  SizeT dest_len = out_size;
  SizeT src_len = stream.size();
  ELzmaStatus status;
  return LzmaDecode(out.data(), &dest_len, stream.data(), &src_len, props, sizeof props,
                    LZMA_FINISH_ANY, &status, &heap);
}

GuardedInput::GuardedInput(const Bytes& bytes) : size_(static_cast<uint32_t>(bytes.size())) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: with 4096-byte pages, 5000 bytes give a body of 8192 and start at
  // offset 3192. Empty input gives a body of 0, so data_ is then the guard page itself.
  const size_t body = (bytes.size() + page - 1) / page * page;
  map_size_ = body + page;
  void* map = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
  map_ = static_cast<uint8_t*>(map);
  uint8_t* start = map_ + body - bytes.size();
  if (!bytes.empty()) memcpy(start, bytes.data(), bytes.size());
  // Has to follow the memcpy, which needs these pages writable.
  mprotect(map_, body, PROT_READ);
  mprotect(map_ + body, page, PROT_NONE);
  data_ = start;
}

GuardedInput::~GuardedInput() { munmap(map_, map_size_); }
