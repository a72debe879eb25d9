#include "tests/flow/boot_image.h"

#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace flow {

namespace {

pack::Tools loader_tools() {
  pack::Tools t;
  t.ld = FLOW_LD;
  t.objcopy = FLOW_OBJCOPY;
  t.lds = FLOW_LDS;
  t.libs = {FLOW_LIBBOOT, FLOW_LIBCONSOLE};
  return t;
}

std::string temp_dir() {
  char name[] = "/tmp/flow-XXXXXX";
  // mkdtemp replaces the X characters in place, so name has to be a writable array; each call gets
  // a directory of its own.
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  return name;
}

// Works only for a power of two: 0x80001234 aligned to 32 is 0x80001240, and an aligned value
// stays as it is.
uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }

// The address of a global symbol of the linked loader, from nm's listing.
uint32_t symbol(const std::string& elf, const std::string& name, const std::string& dir) {
  const std::string log = dir + "/nm.log";
  if (pack::run_tool({FLOW_NM, elf}, log) != 0) throw std::runtime_error("nm failed on " + elf);
  const Bytes listing = pack::read_file(log);
  std::istringstream in(std::string(listing.begin(), listing.end()));
  std::string addr, type, sym;
  // Reads the listing as triples of address, type and name; the address is hexadecimal without a
  // prefix, hence base 16.
  while (in >> addr >> type >> sym)
    if (sym == name) return static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
  throw std::runtime_error(name + " is not in " + elf);
}

}  // namespace

BootImage make_image(const Bytes& payload) {
  const std::string dir = temp_dir();
  BootImage img;
  img.loader_bin = pack::link_loader(payload, loader_tools(), dir);
  // Must come before the directory is removed, as linked.elf and the nm log are in it.
  img.boot_kernel = symbol(dir + "/linked.elf", "boot_kernel", dir);
  std::system(("rm -rf " + dir).c_str());
  img.elf = pack::make_boot_elf(img.loader_bin);
  img.image_end = pack::LINK_ADDR + static_cast<uint32_t>(img.loader_bin.size());
  // Counts back from the end, which relies on the payload being the last bytes of loader_bin.
  img.payload_start = img.image_end - static_cast<uint32_t>(payload.size());
  img.bss_start = align_up(img.image_end, 32);
  img.bss_end = img.bss_start + pack::BSS_SIZE;
  img.stack_top = img.bss_end + pack::STACK_SIZE;
  return img;
}

const Bytes& standin_kernel() {
  // Read on the first call and kept until the program ends, so the returned reference stays valid
  // across tests.
  static const Bytes kernel = pack::read_file(FLOW_STANDIN);
  return kernel;
}

const Bytes& standin_payload() {
  static const Bytes payload = pack::encode_payload(standin_kernel(), pack::LzmaProps{});
  return payload;
}

Bytes sized_kernel(uint32_t size) {
  const std::string dir = temp_dir();
  const std::string out = dir + "/kernel.bin";
  const std::string cmd = std::string(FLOW_SOURCE_DIR) + "/tools/mips-kernel.sh " + out + " " +
                          std::to_string(size) + " " + FLOW_STANDIN;
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mips-kernel.sh failed");
  Bytes kernel = pack::read_file(out);
  std::system(("rm -rf " + dir).c_str());
  return kernel;
}

Bytes payload_with_end_marker(const Bytes& kernel, uint32_t recorded_size) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.lc = 1;
  opt.lp = 2;
  opt.pb = 2;
  opt.dict_size = 0x00800000;
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&strm, &opt) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder");
  Bytes out(kernel.size() + kernel.size() / 2 + 1024);
  strm.next_in = kernel.data();
  strm.avail_in = kernel.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  // The whole input goes through in one call. If out were too small, the result would not be
  // LZMA_STREAM_END and the check below would throw.
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  out.resize(strm.total_out);
  // Comes before the check so that the encoder's memory is released on failure too.
  lzma_end(&strm);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
  // liblzma records "size unknown" and ends the stream with the marker.
  for (int i = 0; i < 8; ++i) out[5 + i] = i < 4 ? (recorded_size >> (8 * i)) & 0xff : 0;
  return out;
}

// The text already ends in a line feed and a carriage return; passing it through wire() would add
// a second carriage return.
std::string standin_line(const uint32_t a[4], uint32_t sp) {
  char line[128];
  std::snprintf(line, sizeof line, "Stand-in kernel: a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x\n\r",
                a[0], a[1], a[2], a[3], sp);
  return line;
}

std::string wire(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += '\r';
  }
  return out;
}

}  // namespace flow
