// The check before packing: the payload decoded on the host by the loader's
// own header read and decode step (boot_host), so the packer refuses what
// the board would halt on.
#include "image/pack.h"

#include <algorithm>
#include <mutex>

#include "boot/bss.h"
#include "boot/decode.h"
#include "boot/payload.h"

namespace pack {
namespace {

// boot_kernel's steps from the cursor set-up to the decode, into `out`
// filled with `fill`. The header has passed payload_problem.
int decode_as_the_loader(const Bytes& payload, uint8_t fill, Bytes* out) {
  clear_bss();
  payload_setup(payload.data(), payload.data() + payload.size());
  uint32_t props;
  read_header(&props);
  split_props(props);
  std::vector<uint32_t> workspace(workspace_words(decoder_state.lc, decoder_state.lp));
  out->assign(kernel_size, fill);
  return kernel_decompress(out->data(), workspace.data());
}

}  // namespace

std::string boot_problem(const Bytes& payload, const Bytes* kernel) {
  std::string problem = payload_problem(payload);
  if (!problem.empty())
    return problem;

  // The loader's steps keep their cursor and properties in its global words.
  static std::mutex loader_globals;
  std::lock_guard<std::mutex> one_decode_at_a_time(loader_globals);

  const size_t stream = payload.size() - LZMA_HEADER_SIZE;
  Bytes out;
  if (decode_as_the_loader(payload, 0x00, &out) != LZMA_RESULT_OK) {
    if (stream < 5)
      return "payload has fewer than 5 stream bytes (" + std::to_string(stream) +
             ") after its header: the loader would halt with \"data error!\"";
    // The step says only "data error". It writes in increasing order, so
    // a second decode over another fill tells how far it got: the written
    // bytes agree, the first untouched one does not.
    Bytes other;
    decode_as_the_loader(payload, 0xff, &other);
    size_t done = size_t(std::mismatch(out.begin(), out.end(), other.begin()).first - out.begin());
    return "payload's LZMA stream has a data error after " + std::to_string(done) + " of " +
           std::to_string(out.size()) + " output bytes: the loader would halt with \"data error!\"";
  }
  if (kernel && out != *kernel) {
    size_t at = size_t(std::mismatch(out.begin(), out.end(), kernel->begin(), kernel->end()).first - out.begin());
    return "payload decodes to other bytes than the kernel, from byte " + std::to_string(at) +
           ": the encoder is broken";
  }
  return "";
}

}  // namespace pack
