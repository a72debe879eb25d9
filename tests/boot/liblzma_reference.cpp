// liblzma, kept apart from the SDK's headers.
#include "tests/boot/liblzma_reference.h"

#include <stdlib.h>

#include <utility>
#include <vector>

#include "tests/boot/test_support.h"

// Prefixes the raw stream with the 13-byte .lzma header and runs liblzma's .lzma decoder over it.
// True means liblzma reached the end of the stream; after a failed decode, *out still holds the
// bytes written up to then.
bool liblzma_decode(const Bytes& stream, unsigned lc, unsigned lp, unsigned pb, uint64_t size,
                    Bytes* out) {
  Bytes file;
  // lc 3, lp 0, pb 2 give 3 + 0 + 90 = 93, or 0x5d.
  file.push_back(static_cast<uint8_t>(lc + 9 * lp + 45 * pb));
  const uint32_t dict = 1u << 24;
  for (int i = 0; i < 4; i++) file.push_back(static_cast<uint8_t>(dict >> (8 * i)));
  // Low byte first. A size of UINT64_MAX becomes eight 0xff bytes, which the format reads as
  // unknown size, so the stream must then carry an end marker.
  for (int i = 0; i < 8; i++) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
  file.insert(file.end(), stream.begin(), stream.end());

  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
  // The output is capped at 16 MiB; a longer one fills the buffer without reaching LZMA_STREAM_END
  // and the result is false.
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

namespace {

// liblzma allocates its dictionary afresh for every decoder; keeping the
// freed blocks for the next one of the same size spares the fuzzer a fresh
// mapping, and its page faults, per input.
struct BlockCache {
  static constexpr size_t KEEP = 16;
  std::vector<std::pair<size_t, size_t*>> free_blocks;   // size, block

  // Each block starts with one size_t holding its payload size, and liblzma gets the address just
  // after it. That is how release learns the size, which it isn't passed. A reused block keeps its
  // old contents.
  static void* alloc(void* self, size_t count, size_t size) {
    auto& blocks = static_cast<BlockCache*>(self)->free_blocks;
    const size_t n = count * size;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].first == n) {
        size_t* const head = blocks[i].second;
        // Off the list while in use, so one block is never handed out twice.
        blocks.erase(blocks.begin() + static_cast<long>(i));
        return head + 1;
      }
    }
    size_t* const head = static_cast<size_t*>(malloc(n + sizeof(size_t)));
    if (!head) return nullptr;
    *head = n;
    return head + 1;
  }

  static void release(void* self, void* ptr) {
    if (!ptr) return;
    auto& blocks = static_cast<BlockCache*>(self)->free_blocks;
    size_t* const head = static_cast<size_t*>(ptr) - 1;
    // New blocks go to the back, so the front one has been kept longest; freeing it holds the list
    // at KEEP.
    if (blocks.size() == KEEP) {
      free(blocks.front().second);
      blocks.erase(blocks.begin());
    }
    blocks.push_back({*head, head});
  }
};

}  // namespace

ReferenceRun liblzma_raw(const uint8_t* in, size_t in_size, unsigned lc, unsigned lp, unsigned pb,
                         uint32_t dict_size, uint64_t size, uint32_t preset_size, uint8_t* out,
                         size_t out_size) {
  static std::vector<uint8_t> zeros;
  if (zeros.size() < preset_size) zeros.resize(preset_size);
  lzma_options_lzma opt{};
  lzma_lzma_preset(&opt, 0);
  opt.lc = lc;
  opt.lp = lp;
  opt.pb = pb;
  opt.dict_size = dict_size;
  opt.preset_dict = preset_size ? zeros.data() : nullptr;
  opt.preset_dict_size = preset_size;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Plain LZMA1 has no place for a known size; the LZMA1EXT filter takes it from the options.
  if (size != UINT64_MAX) {
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    lzma_set_ext_size(opt, size);
  }
  // Never destroyed: the leak check at exit still finds the kept blocks.
  static BlockCache* const cache = new BlockCache;
  static const lzma_allocator allocator = {BlockCache::alloc, BlockCache::release, cache};
  lzma_stream strm = LZMA_STREAM_INIT;
  strm.allocator = &allocator;
  // Bad input isn't seen here but in ret below. A failure means refused options, such as lc + lp
  // above 4, or no memory.
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) abort();
  strm.next_in = in;
  strm.avail_in = in_size;
  strm.next_out = out;
  strm.avail_out = out_size;
  lzma_ret ret;
  size_t before;
  // LZMA_RUN lets input run out without that being an error. A call that moves neither total ends
  // the loop, so a stalled stream reports LZMA_OK.
  do {
    before = strm.total_in + strm.total_out;
    ret = lzma_code(&strm, LZMA_RUN);
  } while (ret == LZMA_OK && strm.total_in + strm.total_out != before);
  const ReferenceRun run{ret, static_cast<size_t>(strm.total_in), static_cast<size_t>(strm.total_out)};
  lzma_end(&strm);
  return run;
}
