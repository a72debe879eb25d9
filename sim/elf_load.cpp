/*
 * Checks the ELF header, then walks the program header table and collects its PT_LOAD entries. No
 * segment bytes are copied: each segment keeps an offset into the file, already checked against
 * the file's size.
 */
#include "sim/elf_load.h"

#include <stdexcept>

namespace sim {

namespace {

constexpr uint32_t PT_LOAD = 1;
constexpr uint16_t EM_MIPS = 8;

struct Reader {
  const std::vector<uint8_t>& f;
  uint32_t u32(size_t at) const {
    need(at, 4);
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
  }
  uint16_t u16(size_t at) const {
    need(at, 2);
    return uint16_t(f[at] << 8 | f[at + 1]);
  }
  // The sum is 64-bit, so an offset of 0xffffffff with a large count is refused instead of
  // wrapping to a small end.
  void need(uint64_t at, uint64_t n) const {
    if (at + n > f.size()) throw std::runtime_error("ELF: truncated file");
  }
};

}  // namespace

ElfImage parse_elf(const std::vector<uint8_t>& file) {
  Reader r{file};
  r.need(0, 52);
  if (file[0] != 0x7f || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
    throw std::runtime_error("ELF: bad magic");
  if (file[4] != 1 || file[5] != 2) throw std::runtime_error("ELF: not a 32-bit big-endian file");
  if (r.u16(18) != EM_MIPS) throw std::runtime_error("ELF: not a MIPS file");
  ElfImage img{r.u32(24), {}};
  uint32_t phoff = r.u32(28);
  uint16_t phentsize = r.u16(42), phnum = r.u16(44);
  // Entries are stepped by phentsize, which may exceed 32; a smaller one would make neighbouring
  // entries overlap.
  if (phnum != 0 && phentsize < 32) throw std::runtime_error("ELF: bad program header size");
  for (uint16_t i = 0; i < phnum; ++i) {
    size_t ph = size_t(phoff) + size_t(i) * phentsize;
    if (r.u32(ph) != PT_LOAD) continue;
    ElfSegment s{r.u32(ph + 4), r.u32(ph + 8), r.u32(ph + 16), r.u32(ph + 20)};
    r.need(s.offset, s.filesz);
    // A larger memsz is accepted; that is how a segment carries BSS.
    if (s.memsz < s.filesz) throw std::runtime_error("ELF: segment memory size below its file size");
    img.segments.push_back(s);
  }
  if (img.segments.empty()) throw std::runtime_error("ELF: no loadable segment");
  return img;
}

}  // namespace sim
