// The raw image's layout as loader.ld places it: texts behind the code,
// the payload behind the texts, the BSS, the stack; and the link's refusals.
#include <gtest/gtest.h>

#include "tests/image/cross_link.h"

namespace {

using pack::LINK_ADDR;

uint32_t round_up(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

struct LayoutCase {
  const char* what;
  uint32_t code_size;
  std::vector<std::vector<std::string>> texts;   // one object per list
  uint32_t payload_size;
  uint32_t payload_start, image_end, bss_start;  // expected link addresses
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

// The first case is the shipped layout: 5,360 bytes of code, the eleven
// texts' lengths, a 5,001,146-byte payload.
const std::string banner2(51, 'b');
const LayoutCase layout_cases[] = {
    {"shipped sizes", 5360,
     {{"", std::string(24, 'f')},
      {std::string(42, 'v'), banner2 + "2", std::string(34, 'i'), std::string(16, 'h'), std::string(24, 'd'),
       "done!.", "failed, ", std::string(12, 'e'), std::string(28, 's')}},
     5001146, 0x8180160c, 0x81cc65c6, 0x81cc65e0},
    // "abc" + NUL fill the group: nothing between the NUL and the payload.
    {"last NUL ends a 4-byte group", 8, {{"x", "abc"}}, 100, 0x8180000c + 4, 0x81800010 + 100, 0x81800080},
    {"last NUL starts a 4-byte group", 8, {{"abcd"}}, 3, 0x81800010, 0x81800013, 0x81800020},
    {"image end already on 32", 16, {{"abcdefg"}}, 8, 0x81800018, 0x81800020, 0x81800020},
    {"empty texts keep their 4 bytes", 4, {{"", ""}, {""}}, 1, 0x81800010, 0x81800011, 0x81800020},
};

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, PlacesEveryBoundary) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> objects = {crafted_code(dir, c.code_size)};
  for (size_t i = 0; i < c.texts.size(); i++)
    objects.push_back(crafted_texts(dir, "texts" + std::to_string(i), c.texts[i]));
  objects.push_back(crafted_payload(dir, c.payload_size));
  LinkResult r = link_loader_ld(dir, objects);
  ASSERT_EQ(r.status, 0) << r.log;
  auto& sym = r.symbols;

  // Texts: from the code's end, each its characters, a NUL and zeros up to 4.
  uint32_t at = LINK_ADDR + c.code_size;
  for (size_t i = 0; i < c.texts.size(); i++) {
    for (size_t j = 0; j < c.texts[i].size(); j++) {
      const std::string& text = c.texts[i][j];
      std::string name = "texts" + std::to_string(i) + "_" + std::to_string(j);
      ASSERT_EQ(sym.at(name), at) << name;
      uint32_t stored = round_up(uint32_t(text.size()) + 1, 4);
      pack::Bytes expect(text.begin(), text.end());
      expect.resize(stored, 0);
      pack::Bytes got(r.loader_bin.begin() + (at - LINK_ADDR), r.loader_bin.begin() + (at - LINK_ADDR + stored));
      EXPECT_EQ(got, expect) << name;
      at += stored;
    }
  }
  EXPECT_EQ(sym.at("payload_start"), at);
  EXPECT_EQ(sym.at("payload_start"), c.payload_start);
  EXPECT_EQ(sym.at("image_end"), c.image_end);
  EXPECT_EQ(sym.at("image_end"), sym.at("payload_start") + c.payload_size);
  EXPECT_EQ(sym.at("bss_start"), c.bss_start);
  EXPECT_EQ(sym.at("bss_start"), round_up(sym.at("image_end"), 32));
  EXPECT_EQ(sym.at("bss_end"), sym.at("bss_start") + 32);
  EXPECT_EQ(sym.at("stack_top"), sym.at("bss_end") + 8192);
  EXPECT_EQ(sym.at("startup"), LINK_ADDR);

  // loader.bin: the stored bytes up to image_end, the payload last.
  ASSERT_EQ(r.loader_bin.size(), c.image_end - LINK_ADDR);
  pack::Bytes tail(r.loader_bin.end() - c.payload_size, r.loader_bin.end());
  EXPECT_EQ(tail, payload_bytes(c.payload_size));
}

INSTANTIATE_TEST_SUITE_P(Image, Layout, testing::ValuesIn(layout_cases), case_name<LayoutCase>);

// p_filesz, p_memsz, .text's sh_size, _binary_loader_bin_size and
// _binary_loader_bin_end - _start, in the wrapper of a linked image, all equal
// its image_end - LINK_ADDR.
TEST(Image, SixValuesEqualS) {
  ScratchDir dir;
  LinkResult r = link_loader_ld(dir, {crafted_code(dir, 12), crafted_texts(dir, "t", {"hello"}),
                                      crafted_payload(dir, 1001)});
  ASSERT_EQ(r.status, 0) << r.log;
  const uint32_t s = r.symbols.at("image_end") - LINK_ADDR;
  ASSERT_EQ(s, 12u + 8 + 1001);
  pack::Bytes elf = pack::make_boot_elf(r.loader_bin);
  auto be32 = [&](size_t at) {
    return uint32_t(elf[at]) << 24 | uint32_t(elf[at + 1]) << 16 | uint32_t(elf[at + 2]) << 8 | elf[at + 3];
  };
  const uint32_t t = round_up(0x1000 + s, 4);
  EXPECT_EQ(be32(0x34 + 16), s);                               // p_filesz
  EXPECT_EQ(be32(0x34 + 20), s);                               // p_memsz
  EXPECT_EQ(be32(t + 0xd4 + 40 + 20), s);                      // .text sh_size
  EXPECT_EQ(be32(t + 3 * 16 + 4), s);                          // _binary_loader_bin_size
  EXPECT_EQ(be32(t + 5 * 16 + 4) - be32(t + 4 * 16 + 4), s);   // _end - _start
}

// Layouts the link must refuse, each by its own ASSERT, and the limits
// it must still take.
struct AssertCase {
  const char* what;
  const char* extra;        // assembled into one more object, "" for none
  bool startup_first;       // startup at byte 0 of .text.startup
  uint32_t payload_size;
  const char* refusal;      // nullptr: the link passes
};
void PrintTo(const AssertCase& c, std::ostream* os) { *os << c.what; }

const uint32_t head = 8 + 4;   // code, one text "abc"
const AssertCase assert_cases[] = {
    {"a .data word", "\t.data\n\t.word 1\n", true, 16, "the loader has no .data"},
    {"a small-data word", "\t.section .sdata,\"aw\"\n\t.word 1\n", true, 16, "the loader has no .data"},
    {"a ninth BSS word", "\t.bss\n\t.space 4\n", true, 16, "exactly the eight loader words"},
    {"unnamed read-only data", "\t.section .rodata\n\t.word 1\n", true, 16, "unnamed read-only data"},
    {"startup not first", "", false, 16, "startup must be the image's first byte"},
    {"S one above 0x17a0000", "", true, pack::MAX_IMAGE_SIZE - head + 1, "image larger than 0x17a0000"},
    {"S exactly 0x17a0000", "", true, pack::MAX_IMAGE_SIZE - head, nullptr},
};

class LinkAsserts : public testing::TestWithParam<AssertCase> {};

TEST_P(LinkAsserts, RefuseBadLayouts) {
  const AssertCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> objects;
  if (c.startup_first) {
    objects.push_back(crafted_code(dir, 8));
  } else {
    objects.push_back(assemble(dir, "code",
                               "\t.section .text.startup,\"ax\",@progbits\n\t.word 0\n"
                               "\t.globl startup\nstartup:\t.word 0\n"
                               "\t.section .bss.words,\"aw\",@nobits\n\t.align 5\n\t.space 32\n"));
  }
  objects.push_back(crafted_texts(dir, "t", {"abc"}));
  if (*c.extra) {
    // Kept from the section collection by a reference from the code.
    objects.push_back(assemble(dir, "extra", std::string(c.extra) + "\t.globl extra\nextra:\n"));
    objects.push_back(assemble(dir, "user", "\t.section .text.startup,\"ax\",@progbits\n\t.word extra\n"));
  }
  objects.push_back(crafted_payload(dir, c.payload_size));
  LinkResult r = link_loader_ld(dir, objects);
  if (c.refusal) {
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.log.find(c.refusal), std::string::npos) << r.log;
  } else {
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.loader_bin.size(), pack::MAX_IMAGE_SIZE);
  }
}

INSTANTIATE_TEST_SUITE_P(Image, LinkAsserts, testing::ValuesIn(assert_cases), case_name<AssertCase>);

}  // namespace
