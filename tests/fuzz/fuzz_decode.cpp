// libFuzzer target: any payload, taken as boot_kernel takes it (cursor
// set-up, header read, properties check and split, decode step), with the
// input, the output and the workspace fenced in by inaccessible pages and by
// poisoned, canary-filled slack up to those pages.
//
// Beyond the sanitizers it stops on: a result other than LZMA_RESULT_OK or
// LZMA_RESULT_DATA_ERROR, a size outside the kernel region not refused, a
// write outside [out, out + kernel_size) and the workspace, a read past the
// input's end, a decode that moves the cursor or the properties, and a
// verdict or output that liblzma does not bear out (VerdictCheck).
// Termination is libFuzzer's -timeout.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/bss.h"
#include "boot/decode.h"
#include "boot/layout.h"
#include "boot/payload.h"
#include "tests/boot/liblzma_reference.h"

namespace {

// Sizes the loader accepts but that would only slow the fuzzer down: such
// inputs are skipped. 1 MiB is 16 times the stand-in kernel padded to MIPS
// code and still decodes in a few milliseconds under ASan.
constexpr uint32_t FUZZ_KERNEL_CAP = 1u << 20;
constexpr size_t FUZZ_INPUT_CAP = 1u << 20;
constexpr uint8_t CANARY = 0xa5;

[[noreturn]] void fail(const char* what, unsigned long value = 0) {
  std::fprintf(stderr, "fuzz_decode: %s (%#lx)\n", what, value);
  std::abort();
}

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

uintptr_t round_up(uintptr_t v) { return (v + page_size() - 1) & ~(page_size() - 1); }

// Room for `capacity` bytes between two PROT_NONE pages. open() hands out n
// bytes at the room's start (the page before is the fence) or at its end
// (the page after is the fence). What remains of the pages that the n bytes
// touch holds a canary, which close() checks; the rest of the room is
// poisoned for ASan.
class Fenced {
 public:
  enum Place { AtStart, AtEnd };

  explicit Fenced(size_t capacity) {
    room_size_ = round_up(capacity);
    const size_t total = room_size_ + 2 * page_size();
    void* map = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) fail("mmap", total);
    room_ = static_cast<uint8_t*>(map) + page_size();
    // Page-sized protection changes would split a huge page on every input.
    madvise(room_, room_size_, MADV_NOHUGEPAGE);
    if (mprotect(room_, room_size_, PROT_READ | PROT_WRITE) != 0) fail("mprotect", room_size_);
  }

  uint8_t* open(size_t n, Place place) {
    uint8_t* const end = room_ + room_size_;
    if (place == AtStart) {
      data_ = room_;
      canary_ = {room_ + n, room_ + round_up(n)};
      poison_ = {canary_.end, end};
      pages_ = {room_, canary_.end};
    } else {
      data_ = end - n;
      canary_ = {end - round_up(n), data_};
      poison_ = {room_, canary_.begin};
      pages_ = {canary_.begin, end};
    }
    std::memset(canary_.begin, CANARY, canary_.size());
    ASAN_POISON_MEMORY_REGION(canary_.begin, canary_.size());
    ASAN_POISON_MEMORY_REGION(poison_.begin, poison_.size());
    return data_;
  }

  // The n bytes and their canary become read-only.
  void seal() {
    if (mprotect(pages_.begin, pages_.size(), PROT_READ) != 0) fail("mprotect");
    sealed_ = true;
  }

  // Whether the canary is intact; the whole room is usable again.
  __attribute__((no_sanitize("coverage"))) bool close() {
    ASAN_UNPOISON_MEMORY_REGION(canary_.begin, canary_.size());
    ASAN_UNPOISON_MEMORY_REGION(poison_.begin, poison_.size());
    bool intact = true;
    for (const uint8_t* p = canary_.begin; p < canary_.end; ++p) intact &= *p == CANARY;
    if (sealed_ && mprotect(pages_.begin, pages_.size(), PROT_READ | PROT_WRITE) != 0)
      fail("mprotect");
    sealed_ = false;
    return intact;
  }

 private:
  struct Span {
    uint8_t* begin = nullptr;
    uint8_t* end = nullptr;
    size_t size() const { return end - begin; }
  };
  uint8_t* room_;
  size_t room_size_;
  uint8_t* data_ = nullptr;
  Span canary_, poison_, pages_;
  bool sealed_ = false;
};

// The verdict against liblzma's raw decoder. The loader's boundary differs
// from liblzma's in four places, and each disagreement must be one of them:
//   FIRST_BYTE  the first stream byte is ignored: liblzma gets a 0 there;
//   DICTIONARY  the header's dictionary size plays no part: liblzma gets
//               one that holds the whole kernel;
//   STOP        the decode stops at kernel_size, even inside a match, after
//               one final normalisation of the range coder;
//   FINAL_CODE  a range code other than 0 after the end marker is no error.
// The first two are given to liblzma; the other two are checked below.
// liblzma reads only lc + lp up to 4 (LZMA_LCLP_MAX), so larger ones go
// without a verdict check.
class VerdictCheck {
 public:
  VerdictCheck(const uint8_t* in, uint32_t in_size, const DecoderState& s, uint32_t ks)
      : in_(in, in + in_size), lc_(s.lc), lp_(s.lp), pb_(s.pb), ks_(ks) {
    if (!in_.empty()) in_[0] = 0;   // FIRST_BYTE
  }

  // out: the loader's kernel region after the decode, CANARY where unwritten.
  void check(int res, const uint8_t* out) {
    if (in_.size() < 5) return expect_error(res, out, 0);
    ref_.resize(ks_);
    const ReferenceRun run = decode(UINT64_MAX, 0, ks_);
    if (run.ret == LZMA_STREAM_END && run.out < ks_) return expect_ok(res, out, run.out);
    if (run.ret == LZMA_DATA_ERROR && run.out < ks_) {
      // An end marker with a code other than 0 (FINAL_CODE) and a match from
      // more than PRESET bytes too far back look the same to liblzma, so a
      // data error here passes either way.
      if (res == LZMA_RESULT_DATA_ERROR) return expect_error(res, out, run.out);
      // FINAL_CODE: the symbol at run.out must be the end marker. A match
      // there from less than PRESET bytes too far back liblzma takes once a
      // preset dictionary stands ahead of the output.
      const ReferenceRun preset = decode(UINT64_MAX, PRESET, ks_);
      if (preset.out != run.out || preset.ret != LZMA_DATA_ERROR)
        fail("success where liblzma reads no end marker, at", run.out);
      return expect_ok(res, out, run.out);
    }
    if (run.ret != LZMA_STREAM_END && run.ret != LZMA_DATA_ERROR && run.ret != LZMA_OK &&
        run.ret != LZMA_BUF_ERROR)
      fail("liblzma failed", run.ret);
    if (run.out < ks_) return expect_error(res, out, run.out);   // input exhausted

    // All kernel_size bytes are out, and what follows them is no concern
    // (STOP). With exactly that size and no end marker, liblzma still asks
    // for the range coder's last byte and a code of 0.
    const ReferenceRun exact = decode(ks_, 0, ks_);
    if (exact.out != ks_) fail("liblzma's two runs differ at", exact.out);
    if (exact.ret == LZMA_STREAM_END) return expect_ok(res, out, ks_);
    if (exact.ret != LZMA_DATA_ERROR) return expect_error(res, out, ks_);   // no last byte
    // A non-zero code (FINAL_CODE) or a match that goes on past kernel_size
    // (STOP). Only when liblzma took the last input byte can the final
    // normalisation have lacked one.
    if (exact.in < in_.size() || res == LZMA_RESULT_OK) return expect_ok(res, out, ks_);
    expect_error(res, out, ks_);
  }

 private:
  // Larger than any kernel the fuzzer decodes, and a multiple of 16 so that
  // every output position keeps its pb and lp bits.
  static constexpr uint32_t PRESET = 1u << 24;

  ReferenceRun decode(uint64_t size, uint32_t preset, size_t room) {
    const uint32_t dict = std::max<uint32_t>(ks_, LZMA_DICT_SIZE_MIN) + preset;   // DICTIONARY
    return liblzma_raw(in_.data(), in_.size(), lc_, lp_, pb_, dict, size, preset, ref_.data(), room);
  }

  // The byte loops below stay out of the coverage: traced, they would cost
  // more than the decode itself.

  // Success with exactly liblzma's first n bytes written, nothing behind them.
  __attribute__((no_sanitize("coverage")))
  void expect_ok(int res, const uint8_t* out, size_t n) {
    if (res != LZMA_RESULT_OK) fail("data error where liblzma decodes, bytes", n);
    for (size_t i = 0; i < n; ++i)
      if (out[i] != ref_[i]) fail("output differs from liblzma's at", i);
    untouched_from(out, n);
  }

  // A data error, with at most liblzma's first n bytes written.
  __attribute__((no_sanitize("coverage")))
  void expect_error(int res, const uint8_t* out, size_t n) {
    if (res != LZMA_RESULT_DATA_ERROR) fail("success where liblzma finds a data error, bytes", n);
    size_t i = 0;
    while (i < n && out[i] == ref_[i]) ++i;
    untouched_from(out, i);
  }

  __attribute__((no_sanitize("coverage")))
  void untouched_from(const uint8_t* out, size_t from) {
    for (size_t i = from; i < ks_; ++i)
      if (out[i] != CANARY) fail("output written beyond liblzma's, at", i);
  }

  std::vector<uint8_t> in_;
  unsigned lc_, lp_, pb_;
  uint32_t ks_;
  std::vector<uint8_t> ref_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fenced input(FUZZ_INPUT_CAP);
  static Fenced output(FUZZ_KERNEL_CAP);
  // One workspace per lc + lp, its fence on the page after its last word.
  static Fenced* workspaces[13];
  if (!workspaces[0])
    for (uint32_t k = 0; k <= 12; ++k) workspaces[k] = new Fenced(4 * size_t{workspace_words(k, 0)});
  if (size > FUZZ_INPUT_CAP) return 0;

  uint8_t* const in = input.open(size, Fenced::AtEnd);
  if (size) std::memcpy(in, data, size);
  input.seal();   // the loader reads the payload where it lies and never writes it

  clear_bss();
  payload_setup(in, in + size);
  uint32_t props = 0;
  const bool whole_header = read_header(&props);
  if (whole_header != (size >= PAYLOAD_HEADER_SIZE)) fail("header read for a payload of", size);
  const size_t taken = whole_header ? PAYLOAD_HEADER_SIZE : 0;
  if (payload_pos != in + taken || payload_left != size - taken) fail("cursor after the header");

  bool refused_props = false;
  if (whole_header) {
    if (!props_accepted(props)) {
      if (props < PROPS_LIMIT) fail("properties refused", props);
      refused_props = true;   // the loader halts here
    } else {
      split_props(props);
      const DecoderState& s = decoder_state;
      if (s.lc > 8 || s.lp > 4 || s.pb > 4 || s.lc + 9 * s.lp + 45 * s.pb != props)
        fail("properties split", props);
    }
  }

  const uint32_t ks = kernel_size;
  const bool refused_size = ks == 0 || ks > MAX_KERNEL_SIZE;
  if (!refused_props && (refused_size || ks <= FUZZ_KERNEL_CAP)) {
    const DecoderState before = decoder_state;
    const uint8_t* const pos = payload_pos;
    const uint32_t left = payload_left;

    // A refused size gets no output at all: any write lands in the fence.
    uint8_t* const out = output.open(refused_size ? 0 : ks, Fenced::AtStart);
    std::memset(out, CANARY, refused_size ? 0 : ks);
    Fenced& workspace = *workspaces[before.lc + before.lp];
    uint32_t* const ws = reinterpret_cast<uint32_t*>(
        workspace.open(4 * size_t{workspace_words(before.lc, before.lp)}, Fenced::AtStart));

    const int res = kernel_decompress(out, ws);
    if (res != LZMA_RESULT_OK && res != LZMA_RESULT_DATA_ERROR) fail("result", res);
    if (refused_size && res != LZMA_RESULT_DATA_ERROR) fail("size outside the kernel region", ks);
    if (!refused_size && before.lc + before.lp <= LZMA_LCLP_MAX)
      VerdictCheck(pos, left, before, ks).check(res, out);

    if (!output.close()) fail("write past the kernel region of", ks);
    if (!workspace.close()) fail("write past the workspace");
    if (payload_pos != pos || payload_left != left) fail("decode moved the cursor");
    if (kernel_size != ks) fail("decode changed kernel_size");
    const DecoderState& s = decoder_state;
    if (s.lc != before.lc || s.lp != before.lp || s.pb != before.pb)
      fail("decode changed the properties");
    if (!refused_size && s.probs != ws) fail("probs is not the workspace");
  } else if (refused_props) {
    const DecoderState& s = decoder_state;
    if (s.lc != 0 || s.lp != 0 || s.pb != 0) fail("refused properties were split", props);
  }

  input.close();
  return 0;
}
