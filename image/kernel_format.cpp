// The kernel must be the raw image itself. A file that is plainly a
// container of one would pack without a word and then fault at 0x80060000,
// so it is told by its first bytes and refused with what to do instead.
#include "image/pack.h"

#include <algorithm>

namespace pack {
namespace {

bool starts_with(const Bytes& b, std::initializer_list<uint8_t> magic) {
  return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin());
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
