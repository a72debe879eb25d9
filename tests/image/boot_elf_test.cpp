// The boot image's ELF wrapper, byte for byte against its tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/pack.h"

namespace {

struct Field {
  std::string name;
  size_t at;
  int width;
  uint32_t value;
};

uint32_t get_be(const pack::Bytes& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; i++)
    v = v << 8 | b[at + i];
  return v;
}

// Every field of the headers, the symbols and the section headers, for an
// image of s bytes whose .symtab lies at t.
std::vector<Field> fields(uint32_t s, uint32_t t) {
  std::vector<Field> f = {
      {"e_type", 16, 2, 2},          {"e_machine", 18, 2, 8},    {"e_version", 20, 4, 1},
      {"e_entry", 24, 4, 0x80060000}, {"e_phoff", 28, 4, 0x34},   {"e_shoff", 32, 4, t + 0xd4},
      {"e_flags", 36, 4, 0},         {"e_ehsize", 40, 2, 52},    {"e_phentsize", 42, 2, 32},
      {"e_phnum", 44, 2, 1},         {"e_shentsize", 46, 2, 40}, {"e_shnum", 48, 2, 5},
      {"e_shstrndx", 50, 2, 4},
      {"p_type", 0x34, 4, 1},        {"p_offset", 0x38, 4, 0x1000}, {"p_vaddr", 0x3c, 4, 0x80060000},
      {"p_paddr", 0x40, 4, 0x80060000}, {"p_filesz", 0x44, 4, s}, {"p_memsz", 0x48, 4, s},
      {"p_flags", 0x4c, 4, 5},       {"p_align", 0x50, 4, 0x1000},
  };
  struct Sym { uint32_t name, value; uint8_t info; uint16_t shndx; };
  const Sym syms[6] = {
      {0, 0, 0x00, 0},
      {0, 0x80060000, 0x03, 1},
      {0x01, 0x80060000, 0x10, 1},       // startup
      {0x09, s, 0x10, 0xfff1},           // _binary_loader_bin_size, absolute
      {0x21, 0x80060000, 0x10, 1},       // _binary_loader_bin_start
      {0x3a, 0x80060000 + s, 0x10, 1},   // _binary_loader_bin_end
  };
  for (int i = 0; i < 6; i++) {
    std::string n = "sym" + std::to_string(i) + ".";
    size_t at = t + 16 * i;
    f.push_back({n + "st_name", at, 4, syms[i].name});
    f.push_back({n + "st_value", at + 4, 4, syms[i].value});
    f.push_back({n + "st_size", at + 8, 4, 0});
    f.push_back({n + "st_info", at + 12, 1, syms[i].info});
    f.push_back({n + "st_other", at + 13, 1, 0});
    f.push_back({n + "st_shndx", at + 14, 2, syms[i].shndx});
  }
  const uint32_t shdrs[5][10] = {
      // name  type flags addr        offset      size  link info align entsize
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x1b, 1, 6, 0x80060000, 0x1000, s, 0, 0, 1, 0},   // .text
      {0x01, 2, 0, 0, t, 0x60, 3, 2, 4, 16},             // .symtab
      {0x09, 3, 0, 0, t + 0x60, 0x51, 0, 0, 1, 0},       // .strtab
      {0x11, 3, 0, 0, t + 0xb1, 0x21, 0, 0, 1, 0},       // .shstrtab
  };
  const char* names[10] = {"sh_name", "sh_type", "sh_flags", "sh_addr", "sh_offset",
                           "sh_size", "sh_link", "sh_info", "sh_addralign", "sh_entsize"};
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 10; j++)
      f.push_back({"shdr" + std::to_string(i) + "." + names[j], t + 0xd4 + 40 * i + 4 * j, 4, shdrs[i][j]});
  return f;
}

struct WrapperCase {
  uint32_t s;
  uint32_t t;          // expected .symtab offset
  uint32_t file_size;  // expected
};
void PrintTo(const WrapperCase& c, std::ostream* os) { *os << "S " << c.s; }

// The shipped size leaves two zero bytes before .symtab; a multiple of 4
// leaves none, one more than a multiple of 4 leaves three.
const WrapperCase wrapper_cases[] = {
    {0x4c65c6, 0x4c75c8, 0x4c7764},
    {0x4c65c4, 0x4c75c4, 0x4c7760},
    {0x4c65c5, 0x4c75c8, 0x4c7764},
};

class Wrapper : public testing::TestWithParam<WrapperCase> {};

TEST_P(Wrapper, MatchesTheTables) {
  const WrapperCase& c = GetParam();
  pack::Bytes loader(c.s);
  for (uint32_t i = 0; i < c.s; i++)
    loader[i] = uint8_t(i % 251 + 1);   // no zero, so a misplaced fill shows
  const pack::Bytes elf = pack::make_boot_elf(loader);
  const uint32_t t = c.t;
  ASSERT_EQ(elf.size(), c.file_size);
  ASSERT_EQ(elf.size(), t + 0x19c);

  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(pack::Bytes(elf.begin(), elf.begin() + 16), pack::Bytes(ident, ident + 16));
  for (const Field& f : fields(c.s, t))
    EXPECT_EQ(get_be(elf, f.at, f.width), f.value) << f.name;

  EXPECT_EQ(pack::Bytes(elf.begin() + 0x1000, elf.begin() + 0x1000 + c.s), loader) << ".text is not loader.bin";

  const std::string strtab("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81);
  const std::string shstrtab("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33);
  EXPECT_EQ(std::string(elf.begin() + t + 0x60, elf.begin() + t + 0x60 + 81), strtab);
  EXPECT_EQ(std::string(elf.begin() + t + 0xb1, elf.begin() + t + 0xb1 + 33), shstrtab);

  // The only fill: up to 0x1000, up to T, and two bytes before the section headers.
  auto all_zero = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
      if (elf[i] != 0)
        return false;
    return true;
  };
  EXPECT_TRUE(all_zero(0x54, 0x1000));
  EXPECT_TRUE(all_zero(0x1000 + c.s, t));
  EXPECT_EQ(t - (0x1000 + c.s), (4 - c.s % 4) % 4);
  EXPECT_TRUE(all_zero(t + 0xd2, t + 0xd4));
}

INSTANTIATE_TEST_SUITE_P(Image, Wrapper, testing::ValuesIn(wrapper_cases),
                         [](const testing::TestParamInfo<WrapperCase>& i) { return "S_mod4_" + std::to_string(i.param.s % 4); });

}  // namespace
