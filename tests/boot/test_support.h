// What the boot tests share: test data, the SDK's encoder, guarded memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

// Kernel-like data: runs of noise mixed with copies from near and far back
// (up to 64 KiB), so that an encoder emits literals and matches of many
// distances.
Bytes kernel_like(size_t size, uint32_t seed);

// A raw LZMA stream (no header) from the LZMA SDK's encoder.
Bytes sdk_encode(const Bytes& data, unsigned lc, unsigned lp, unsigned pb, bool end_marker,
                 uint32_t dict_size = 1u << 20);

// The SDK's own one-call decoder with the header's dictionary size: shows
// what 9.22 does without the adapter. Returns its SRes.
int sdk_decode_unadapted(const Bytes& stream, unsigned lc, unsigned lp, unsigned pb,
                         uint32_t dict_size, uint32_t out_size);

// liblzma's decoder of the alone format, as an independent reader of the
// crafted streams. size is the uncompressed size or UINT64_MAX for none.
bool liblzma_decode(const Bytes& stream, unsigned lc, unsigned lp, unsigned pb, uint64_t size,
                    Bytes* out);

// Read-only bytes that end right before an inaccessible page: any read at
// or past the end faults, as does any write.
class GuardedInput {
 public:
  explicit GuardedInput(const Bytes& bytes);
  ~GuardedInput();
  GuardedInput(const GuardedInput&) = delete;
  GuardedInput& operator=(const GuardedInput&) = delete;
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

 private:
  uint8_t* map_;
  size_t map_size_;
  const uint8_t* data_;
  uint32_t size_;
};

// n elements between two canary-filled guard zones.
template <typename T>
class Guarded {
 public:
  static constexpr size_t GUARD = 256;
  Guarded(size_t n, T canary) : n_(n), canary_(canary), mem_(n + 2 * GUARD, canary) {}
  T* data() { return mem_.data() + GUARD; }
  T& operator[](size_t i) { return data()[i]; }
  size_t size() const { return n_; }
  bool guards_intact() const {
    for (size_t i = 0; i < GUARD; i++)
      if (mem_[i] != canary_ || mem_[GUARD + n_ + i] != canary_) return false;
    return true;
  }

 private:
  size_t n_;
  T canary_;
  std::vector<T> mem_;
};
