// The loadable segments of an ELF32 big-endian MIPS executable, the way the
// boot monitor takes them: each PT_LOAD at its p_vaddr, entered at e_entry.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct ElfSegment {
  uint32_t offset, vaddr, filesz, memsz;
};

struct ElfImage {
  uint32_t entry;
  std::vector<ElfSegment> segments;
};

// Throws std::runtime_error saying what is wrong with the file.
ElfImage parse_elf(const std::vector<uint8_t>& file);

}  // namespace sim
