/*
 * Builds small MIPS objects from generated assembler text and raw bytes, links them, and hands
 * back the linked symbols and the flat image. Each outside tool goes through run(), which keeps
 * the tool's log in a scratch folder of its own, apart from the caller's objects. A failing
 * assembler or objcopy throws with that log, but a failing ld comes back as a status, because some
 * tests expect the refusal. The returned paths point into the caller's ScratchDir, which must
 * outlive the link.
 */
#include "tests/image/cross_link.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string name = std::string(IMAGE_TEST_SCRATCH) + "/t-XXXXXX";
  fs::create_directories(IMAGE_TEST_SCRATCH);
  // mkdtemp replaces the X's inside name itself and needs the parent folder to exist, hence the
  // order; afterwards name is the real path.
  if (!mkdtemp(name.data()))
    throw std::runtime_error("mkdtemp " + name);
  path = name;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all does not throw for a file it cannot delete; an exception leaving
  // a destructor would end the test program.
  std::error_code ec;
  fs::remove_all(path, ec);
}

pack::Tools cross_tools() { return {MIPS_LD_PATH, MIPS_OBJCOPY_PATH, LOADER_LDS_PATH, {}}; }

int run(const std::vector<std::string>& argv, std::string* output) {
  ScratchDir dir;
  int status = pack::run_tool(argv, dir / "log");
  if (output) {
    // The log must be read here, before dir goes out of scope and deletes it.
    pack::Bytes b = pack::read_file(dir / "log");
    output->assign(b.begin(), b.end());
  }
  return status;
}

std::string assemble(const ScratchDir& dir, const std::string& name, const std::string& source) {
  pack::write_file(dir / (name + ".s"), pack::Bytes(source.begin(), source.end()));
  std::string log;
  if (run({MIPS_AS_PATH, "-EB", "-march=mips32", "-o", dir / (name + ".o"), dir / (name + ".s")}, &log) != 0)
    throw std::runtime_error("as " + name + ": " + log);
  return dir / (name + ".o");
}

std::string crafted_code(const ScratchDir& dir, uint32_t code_size) {
  // The code is whole words: 5360 bytes give 1340 of them, and a size that is not a multiple of 4
  // is rounded down.
  return assemble(dir, "code",
                  "\t.section .text.startup,\"ax\",@progbits\n"
                  "\t.globl startup\n"
                  "startup:\n"
                  "\t.fill " + std::to_string(code_size / 4) + ", 4, 0x24000000\n"   // addiu $0, $0, 0
                  "\t.section .bss.words,\"aw\",@nobits\n"
                  "\t.align 5\n"
                  "\t.space 32\n");
}

std::string crafted_texts(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& texts) {
  std::string s = "\t.section .texts,\"a\",@progbits\n";
  for (size_t i = 0; i < texts.size(); i++) {
    // The alignment stands before the label, so the symbol names the text's first byte and not the
    // padding. Texts are pasted in unescaped, so a quote or backslash would be read by the
    // assembler.
    s += "\t.globl " + name + "_" + std::to_string(i) + "\n\t.balign 4\n" + name + "_" + std::to_string(i) +
         ":\n\t.asciz \"" + texts[i] + "\"\n";
  }
  return assemble(dir, name, s);
}

pack::Bytes payload_bytes(uint32_t size) {
  pack::Bytes b(size);
  for (uint32_t i = 0; i < size; i++)
    b[i] = uint8_t(i * 7 + 1);
  return b;
}

std::string crafted_payload(const ScratchDir& dir, uint32_t size) {
  std::string bin = dir / "payload.lzma", obj = dir / "payload.o";
  pack::write_file(bin, payload_bytes(size));
  std::string log;
  if (run({MIPS_OBJCOPY_PATH, "-I", "binary", "-O", "elf32-tradbigmips", "-B", "mips", "--rename-section",
           ".data=.payload,alloc,load,readonly,contents", bin, obj},
          &log) != 0)
    throw std::runtime_error("objcopy: " + log);
  return obj;
}

namespace {

uint32_t be32(const pack::Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const pack::Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// The named symbols of an ELF32 big-endian file.
std::map<std::string, uint32_t> read_symbols(const pack::Bytes& elf) {
  std::map<std::string, uint32_t> out;
  uint32_t shoff = be32(elf, 32);
  uint16_t shentsize = be16(elf, 46), shnum = be16(elf, 48);
  for (uint16_t i = 0; i < shnum; i++) {
    size_t sh = shoff + size_t(i) * shentsize;
    if (be32(elf, sh + 4) != 2)   // SHT_SYMTAB
      continue;
    uint32_t off = be32(elf, sh + 16), size = be32(elf, sh + 20), link = be32(elf, sh + 24);
    uint32_t strings = be32(elf, shoff + size_t(link) * shentsize + 16);
    // A symbol entry is 16 bytes, with its name's offset in the linked string table at 0 and its
    // value at 4. If a name occurs twice, the later value wins.
    for (uint32_t s = off; s + 16 <= off + size; s += 16) {
      std::string name(reinterpret_cast<const char*>(&elf[strings + be32(elf, s)]));
      if (!name.empty())
        out[name] = be32(elf, s + 4);
    }
  }
  return out;
}

}  // namespace

LinkResult link_loader_ld(const ScratchDir& dir, const std::vector<std::string>& objects) {
  LinkResult r;
  std::vector<std::string> argv = {MIPS_LD_PATH, "-T", LOADER_LDS_PATH, "--gc-sections", "-o", dir / "loader.elf"};
  argv.insert(argv.end(), objects.begin(), objects.end());
  r.status = run(argv, &r.log);
  // After a refused link symbols and loader_bin stay empty, so callers check status first.
  if (r.status != 0)
    return r;
  r.symbols = read_symbols(pack::read_file(dir / "loader.elf"));
  std::string log;
  if (run({MIPS_OBJCOPY_PATH, "-O", "binary", dir / "loader.elf", dir / "loader.bin"}, &log) != 0)
    throw std::runtime_error("objcopy -O binary: " + log);
  r.loader_bin = pack::read_file(dir / "loader.bin");
  return r;
}
