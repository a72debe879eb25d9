// Links image/loader.ld with small crafted objects, so the layout tests
// depend on nothing but the link script and the cross binutils.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/pack.h"

// A folder under the build tree, removed with the object.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

pack::Tools cross_tools();   // the real ld, objcopy and loader.ld; no libraries

// Assembles `source` into dir/name.o and returns its path.
std::string assemble(const ScratchDir& dir, const std::string& name, const std::string& source);

// The crafted loader: `startup` then code_size - 4 more bytes of code in
// .text.startup, and the eight BSS words.
std::string crafted_code(const ScratchDir& dir, uint32_t code_size);

// One object with these texts in .texts, each as the compiler lays out a
// 4-aligned char array; symbols name_0, name_1, ...
std::string crafted_texts(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& texts);

// A .payload object of `size` bytes (byte i = i * 7 + 1), as vpack makes it.
std::string crafted_payload(const ScratchDir& dir, uint32_t size);
pack::Bytes payload_bytes(uint32_t size);

struct LinkResult {
  int status;
  std::string log;                          // what ld said
  std::map<std::string, uint32_t> symbols;  // of the linked ELF
  pack::Bytes loader_bin;                   // objcopy -O binary
};
LinkResult link_loader_ld(const ScratchDir& dir, const std::vector<std::string>& objects);

// Runs a command and returns its exit status; its output goes to *output.
int run(const std::vector<std::string>& argv, std::string* output);

// Test names from a case's `what`: "S one above 0x17a0000" -> S_one_above_0x17a0000.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; p++)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}
