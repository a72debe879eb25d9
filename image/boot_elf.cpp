// The boot image: an ELF32 big-endian MIPS executable around loader.bin.
//
//   0            ELF header
//   0x34         one PT_LOAD program header
//   0x1000       .text = loader.bin (S bytes), loaded at LOAD_ADDR
//   T            .symtab, T = 0x1000 + S rounded up to 4
//   T + 0x60     .strtab
//   T + 0xb1     .shstrtab
//   T + 0xd4     five section headers; the file ends at T + 0x19c
//
// The only fill is zero bytes: up to 0x1000, up to T and before the section
// headers. Written by hand rather than by ld so the bytes never depend on
// the binutils version.
#include "image/pack.h"

namespace pack {
namespace {

constexpr uint32_t TEXT_OFFSET = 0x1000;
constexpr uint16_t SHN_ABS = 0xfff1;

// The names never change, so neither do the tables' sizes.
constexpr char STRTAB[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
constexpr char SHSTRTAB[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
constexpr uint32_t STRTAB_SIZE = sizeof STRTAB;      // 81, with the last NUL
constexpr uint32_t SHSTRTAB_SIZE = sizeof SHSTRTAB;  // 33
constexpr uint32_t NAME_STARTUP = 1, NAME_SIZE = 9, NAME_START = 0x21, NAME_END = 0x3a;
constexpr uint32_t NAME_SYMTAB = 1, NAME_STRTAB = 9, NAME_SHSTRTAB = 0x11, NAME_TEXT = 0x1b;

constexpr uint32_t SYMTAB_AT = 0, STRTAB_AT = 0x60, SHSTRTAB_AT = 0xb1, SHDRS_AT = 0xd4, END_AT = 0x19c;

struct Writer {
  Bytes& out;
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) { u8(uint8_t(v >> 8)); u8(uint8_t(v)); }
  void u32(uint32_t v) { u16(uint16_t(v >> 16)); u16(uint16_t(v)); }
  void zeros_to(size_t offset) { out.resize(offset, 0); }
  void bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }

  void symbol(uint32_t name, uint32_t value, uint8_t info, uint16_t shndx) {
    u32(name); u32(value); u32(0); u8(info); u8(0); u16(shndx);
  }
  void section(uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t offset,
               uint32_t size, uint32_t link, uint32_t info, uint32_t align, uint32_t entsize) {
    u32(name); u32(type); u32(flags); u32(addr); u32(offset);
    u32(size); u32(link); u32(info); u32(align); u32(entsize);
  }
};

}  // namespace

Bytes make_boot_elf(const Bytes& loader_bin) {
  const uint32_t s = uint32_t(loader_bin.size());
  const uint32_t t = (TEXT_OFFSET + s + 3) & ~3u;
  Bytes out;
  out.reserve(t + END_AT);
  Writer w{out};

  // ELF header
  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1 /* 32-bit */, 2 /* big-endian */, 1 /* version */};
  w.bytes(ident, sizeof ident);
  w.u16(2);              // ET_EXEC
  w.u16(8);              // EM_MIPS
  w.u32(1);              // EV_CURRENT
  w.u32(LOAD_ADDR);      // entry: startup
  w.u32(0x34);           // program headers
  w.u32(t + SHDRS_AT);   // section headers
  w.u32(0);              // no architecture or ABI flags
  w.u16(52); w.u16(32); w.u16(1);
  w.u16(40); w.u16(5); w.u16(4);   // .shstrtab is section 4

  // The one segment: .text, readable and executable.
  w.u32(1); w.u32(TEXT_OFFSET); w.u32(LOAD_ADDR); w.u32(LOAD_ADDR);
  w.u32(s); w.u32(s); w.u32(5); w.u32(0x1000);

  w.zeros_to(TEXT_OFFSET);
  w.bytes(loader_bin.data(), s);
  w.zeros_to(t);

  // .symtab: the null symbol and the section symbol are local; the rest global, no type.
  w.symbol(0, 0, 0x00, 0);
  w.symbol(0, LOAD_ADDR, 0x03, 1);
  w.symbol(NAME_STARTUP, LOAD_ADDR, 0x10, 1);
  w.symbol(NAME_SIZE, s, 0x10, SHN_ABS);
  w.symbol(NAME_START, LOAD_ADDR, 0x10, 1);
  w.symbol(NAME_END, LOAD_ADDR + s, 0x10, 1);

  w.bytes(STRTAB, STRTAB_SIZE);
  w.bytes(SHSTRTAB, SHSTRTAB_SIZE);
  w.zeros_to(t + SHDRS_AT);

  w.section(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  w.section(NAME_TEXT, 1, 6, LOAD_ADDR, TEXT_OFFSET, s, 0, 0, 1, 0);
  w.section(NAME_SYMTAB, 2, 0, 0, t + SYMTAB_AT, 0x60, 3, 2, 4, 16);
  w.section(NAME_STRTAB, 3, 0, 0, t + STRTAB_AT, STRTAB_SIZE, 0, 0, 1, 0);
  w.section(NAME_SHSTRTAB, 3, 0, 0, t + SHSTRTAB_AT, SHSTRTAB_SIZE, 0, 0, 1, 0);
  return out;
}

}  // namespace pack
