// The payload: an LZMA alone file made by the LZMA SDK's encoder, and the
// checks that keep a payload within what the loader can boot.
#include "image/pack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "LzmaDec.h"
#include "LzmaEnc.h"
}

namespace pack {
namespace {

void* sdk_alloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void sdk_free(void*, void* address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

// The SDK's streams are C structs with the function first.
struct MemoryIn {
  ISeqInStream stream;
  const Bytes* data;
  size_t pos;
};

SRes memory_read(void* p, void* buf, size_t* size) {
  auto* in = static_cast<MemoryIn*>(p);
  size_t n = std::min(*size, in->data->size() - in->pos);
  std::memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  *size = n;
  return SZ_OK;
}

struct MemoryOut {
  ISeqOutStream stream;
  Bytes* data;
};

size_t memory_write(void* p, const void* buf, size_t size) {
  auto* out = static_cast<MemoryOut*>(p);
  auto* bytes = static_cast<const uint8_t*>(buf);
  out->data->insert(out->data->end(), bytes, bytes + size);
  return size;
}

void put_le(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++)
    out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t get_le(const Bytes& in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--)
    value = value << 8 | in[at + i];
  return value;
}

}  // namespace

Bytes encode_payload(const Bytes& kernel, const LzmaProps& props, const EncoderEffort& effort) {
  if (props.lc > 8 || props.lp > 4 || props.pb > 4)
    throw Error("lc " + std::to_string(props.lc) + ", lp " + std::to_string(props.lp) + ", pb " +
                std::to_string(props.pb) + ": the limits are lc 0 to 8, lp 0 to 4, pb 0 to 4");
  if (props.dict_size < (1u << 12) || props.dict_size > (1u << 30))
    throw Error("dictionary size " + std::to_string(props.dict_size) +
                ": the encoder takes 4096 to 1073741824 bytes");

  CLzmaEncProps settings;
  LzmaEncProps_Init(&settings);
  settings.lc = int(props.lc);
  settings.lp = int(props.lp);
  settings.pb = int(props.pb);
  settings.dictSize = props.dict_size;
  settings.level = effort.level;
  settings.fb = effort.fb;
  settings.btMode = effort.bt_mode;
  settings.numHashBytes = effort.hash_bytes;
  settings.mc = effort.mc;
  // Lets the encoder size its tables to a small kernel; the header still
  // records dict_size, and no match can reach further than the kernel's start.
  settings.reduceSize = uint32_t(kernel.size());
  settings.writeEndMark = 0;
  settings.numThreads = 1;

  // Our own header: the SDK's would round the dictionary size.
  Bytes out;
  out.push_back(uint8_t((props.pb * 5 + props.lp) * 9 + props.lc));
  put_le(out, props.dict_size, 4);
  put_le(out, kernel.size(), 8);

  CLzmaEncHandle enc = LzmaEnc_Create(&sdk_allocator);
  if (!enc)
    throw Error("LZMA encoder: out of memory");
  MemoryIn in = {{memory_read}, &kernel, 0};
  MemoryOut sink = {{memory_write}, &out};
  SRes res = LzmaEnc_SetProps(enc, &settings);
  if (res == SZ_OK)
    res = LzmaEnc_Encode(enc, &sink.stream, &in.stream, nullptr, &sdk_allocator, &sdk_allocator);
  LzmaEnc_Destroy(enc, &sdk_allocator, &sdk_allocator);
  if (res != SZ_OK)
    throw Error("LZMA encoder failed (SDK error " + std::to_string(res) + ")");
  return out;
}

std::string payload_problem(const Bytes& payload) {
  if (payload.size() < LZMA_HEADER_SIZE)
    return "payload is " + std::to_string(payload.size()) + " bytes, shorter than the 13-byte LZMA header";
  if (payload[0] >= 225)
    return "payload properties byte is " + std::to_string(payload[0]) + ", the limit is 224";
  uint64_t size = get_le(payload, 5, 8);
  if (size == ~uint64_t(0))
    return "payload records no size (all ones), the loader needs 1 to 0x17a0000 bytes";
  if (size < 1 || size > MAX_KERNEL_SIZE)
    return "payload's uncompressed size is " + std::to_string(size) + " bytes, the limits are 1 to " +
           std::to_string(MAX_KERNEL_SIZE) + " (0x17a0000)";
  return "";
}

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

  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  if (LzmaDec_AllocateProbs(&dec, b.data(), LZMA_PROPS_SIZE, &sdk_allocator) != SZ_OK)
    return false;
  Bytes window(64 << 10);
  dec.dic = window.data();
  dec.dicBufSize = window.size();
  LzmaDec_Init(&dec);
  SizeT in = b.size() - LZMA_HEADER_SIZE;
  ELzmaStatus status;
  const SRes res = LzmaDec_DecodeToDic(&dec, window.size(), b.data() + LZMA_HEADER_SIZE, &in, LZMA_FINISH_ANY,
                                       &status);
  LzmaDec_FreeProbs(&dec, &sdk_allocator);
  return res == SZ_OK;
}

uint64_t workspace_end(uint32_t image_size, unsigned lc, unsigned lp) {
  uint64_t image_end = uint64_t(LINK_ADDR) + image_size;
  uint64_t bss_start = (image_end + 31) & ~uint64_t(31);
  uint64_t stack_top = bss_start + BSS_SIZE + STACK_SIZE;
  return stack_top + 4 * (1846 + (uint64_t(768) << (lc + lp)));
}

}  // namespace pack
