// The kernel must be the raw image itself. A file that is plainly a
// container of one would pack without a word and then fault at 0x80060000,
// so it is told by its first bytes and refused with what to do instead.
#include "image/pack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "LzmaDec.h"
}

namespace pack {
namespace {

bool starts_with(const Bytes& b, std::initializer_list<uint8_t> magic) {
  return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin());
}

uint64_t get_le(const Bytes& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | b[at + i];
  return v;
}

void* sdk_alloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void sdk_free(void*, void* address) { std::free(address); }

// An LZMA alone file has no magic. Its header must look like one an
// encoder writes, and the stream must decode: a raw kernel whose first
// bytes happen to pass the header test fails the decode within a few
// symbols, while a real stream gives its first 64 KiB without a data error.
bool is_lzma_alone(const Bytes& b) {
  if (b.size() < LZMA_HEADER_SIZE + 5 || b[0] >= 225)
    return false;
  const uint64_t dict = get_le(b, 1, 4), size = get_le(b, 5, 8);
  if (dict < (1u << 12) || (size != ~uint64_t(0) && size >> 40))
    return false;

  ISzAlloc alloc = {sdk_alloc, sdk_free};
  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  if (LzmaDec_AllocateProbs(&dec, b.data(), LZMA_PROPS_SIZE, &alloc) != SZ_OK)
    return false;
  Bytes window(64 << 10);
  dec.dic = window.data();
  dec.dicBufSize = window.size();
  LzmaDec_Init(&dec);
  SizeT in = b.size() - LZMA_HEADER_SIZE;
  ELzmaStatus status;
  const SRes res = LzmaDec_DecodeToDic(&dec, window.size(), b.data() + LZMA_HEADER_SIZE, &in, LZMA_FINISH_ANY,
                                       &status);
  LzmaDec_FreeProbs(&dec, &alloc);
  return res == SZ_OK;
}

}  // namespace

std::string container_problem(const Bytes& k, const std::string& path, const std::string& objcopy) {
  const std::string decompress = ", not a raw image: decompress it first and pack what it holds";
  if (starts_with(k, {0x7f, 'E', 'L', 'F'}))
    return "is an ELF file, not a raw image: make one with '" + objcopy +
           " -O binary " + path + " kernel.bin' and pack that";
  if (starts_with(k, {0x1f, 0x8b}))
    return "is gzip-compressed" + decompress + " (gunzip)";
  if (starts_with(k, {0xfd, '7', 'z', 'X', 'Z', 0x00}))
    return "is xz-compressed" + decompress + " (unxz)";
  if (starts_with(k, {'B', 'Z', 'h'}) && k.size() > 3 && k[3] >= '1' && k[3] <= '9')
    return "is bzip2-compressed" + decompress + " (bunzip2)";
  if (starts_with(k, {0x27, 0x05, 0x19, 0x56}))
    return "is a legacy boot-monitor image (magic 0x27051956), not a raw image: take the kernel out of it "
           "(the data behind its 64-byte header, decompressed if it is compressed) and pack that";
  if (is_lzma_alone(k))
    return "is an LZMA alone file, not a raw image: pack it as it stands with --payload";
  return "";
}

}  // namespace pack
