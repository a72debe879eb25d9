// The packer: kernel image -> LZMA payload -> loader.bin -> boot.elf.
//
// Command line: vpack (image/vpack.cpp), `vpack --help`.
//
// Boot images for tests are made at build time, not by the tests:
// image/boot_image.cmake defines
//
//   add_boot_image(NAME KERNEL <file> | PAYLOAD <file> [NO_CHECK]
//                  [ARGS <vpack options>...] [DEPENDS <targets>...])
//
// which runs vpack and leaves <build>/images/NAME/loader.bin and
// <build>/images/NAME/boot.elf, behind the target boot_image_NAME (add it to
// your test's dependencies). DEPENDS names the targets that make the kernel
// or payload file. ARGS go to vpack as they are (e.g. --lc 3 --lp 0).
//
// The library below is what vpack runs; the image tests call its parts.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pack {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t KSEG0 = 0x80000000;       // physical 0 in the cached window
constexpr uint32_t LOAD_ADDR = 0x80060000;   // where the boot monitor puts the image
constexpr uint32_t LINK_ADDR = 0x81800000;   // where the loader runs
constexpr uint32_t BSS_SIZE = 32;            // the eight loader words
constexpr uint32_t STACK_SIZE = 8192;
// The loaded image and the decoded kernel must both end at or below LINK_ADDR.
constexpr uint32_t MAX_IMAGE_SIZE = LINK_ADDR - LOAD_ADDR;    // 0x17a0000
constexpr uint32_t MAX_KERNEL_SIZE = LINK_ADDR - LOAD_ADDR;
constexpr uint32_t LZMA_HEADER_SIZE = 13;
constexpr uint64_t DEFAULT_RAM_SIZE = 32u << 20;

// A refusal or a failed step; what() is the one line vpack prints.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options that cannot go together, found before anything is read or
// written; vpack exits 2 on it, as on any other bad usage.
struct UsageError : Error {
  using Error::Error;
};

// Encoder settings; the defaults give properties byte 0x6d.
struct LzmaProps {
  unsigned lc = 1, lp = 2, pb = 2;
  uint32_t dict_size = 0x00800000;
};

// How hard the encoder searches, in the LZMA SDK's terms. level only picks
// the SDK's defaults for the fields left at -1 (mc at 0). The defaults gave
// the smallest payload of all settings measured, a 16 MB kernel packing in
// about 12 s; more cycles change nothing (bench/encoder_bench.cpp).
struct EncoderEffort {
  int level = 9;
  int fb = 273;          // fast bytes, 5 to 273
  int bt_mode = 1;       // match finder: 1 binary tree, 0 hash chain
  int hash_bytes = 4;    // of the binary tree: 2, 3 or 4
  uint32_t mc = 10000;   // match finder cycles
};

// The LZMA alone file of `kernel`: properties, dictionary size, the true
// size, then the stream without end marker. Throws Error on bad settings.
Bytes encode_payload(const Bytes& kernel, const LzmaProps& props, const EncoderEffort& effort = {});

// Why `payload` is not one the loader can boot, or "" when it is: at least
// the 13 header bytes, properties below 225, size 1 to 0x17a0000.
std::string payload_problem(const Bytes& payload);

// Whether `file` is an LZMA alone file: a header as an encoder writes it
// and a stream that decodes for its first 64 KiB.
bool is_lzma_alone(const Bytes& file);

// Why the loader would halt on `payload`, or "" when it boots: the header
// as payload_problem sees it, then a decode with the loader's own decode
// step. With `kernel`, the decoded bytes must also equal it. The decode
// runs on the loader's own global words, so calls are serialised: it is
// safe from several threads, one decode at a time.
std::string boot_problem(const Bytes& payload, const Bytes* kernel = nullptr);

// Why `kernel` is plainly not a raw image but a container of one (ELF,
// gzip, xz, bzip2, LZMA alone, a legacy boot-monitor image), with what to
// do instead, or "" when it may be raw. Told by the bytes, never the name;
// `path` and `objcopy` go into the advice for an ELF file.
std::string container_problem(const Bytes& kernel, const std::string& path, const std::string& objcopy);

// The first address past the decoder workspace of an image of `image_size`
// bytes decoded with lc and lp: stack_top + 4 * (1846 + 768 << (lc + lp)).
uint64_t workspace_end(uint32_t image_size, unsigned lc, unsigned lp);

// The boot image: loader.bin as one segment at LOAD_ADDR, with .text,
// .symtab, .strtab and .shstrtab.
Bytes make_boot_elf(const Bytes& loader_bin);

// The cross tools and inputs of the loader's link.
struct Tools {
  std::string ld, objcopy, lds;
  std::vector<std::string> libs;   // the loader's target libraries
};

// Runs argv (argv[0] looked up in PATH, no shell) with stdout and stderr
// going to `log`; returns the exit status, or -1 if it did not run.
int run_tool(const std::vector<std::string>& argv, const std::string& log);

// Bytes of code and texts in front of the payload: a link without one.
uint64_t loader_head_size(const Tools& tools, const std::string& work_dir);

// Links `payload` behind the loader's code and texts and returns
// loader.bin; work_dir takes the intermediate files. Refuses an image above
// MAX_IMAGE_SIZE before linking it.
Bytes link_loader(const Bytes& payload, const Tools& tools, const std::string& work_dir);

struct Options {
  std::string kernel;           // encode this kernel image, or
  std::string payload;          // pack this LZMA alone file as it stands
  bool check_payload = true;    // refuse a payload the loader can't boot
  LzmaProps props;
  uint64_t ram_size = DEFAULT_RAM_SIZE;
  std::string out_dir;          // gets loader.bin and boot.elf
  std::string payload_out;      // optional copy of the payload
  Tools tools;
  // Tests only: asked before each step of the final write, by its name
  // ("write boot.elf", "link loader.bin", "move aside loader.bin", "place
  // payload", ...); true makes that step fail as a full disk, or a file
  // system without hard links, would.
  std::function<bool(const std::string& step)> fail_step;
};

// What a pack made, for the line vpack prints.
struct Summary {
  uint64_t kernel_size = 0;     // 0 for a --payload
  uint64_t payload_size = 0;
  uint8_t props = 0;
  uint32_t dict_size = 0;       // as the header records it
  uint64_t image_size = 0;      // loader.bin
  uint64_t ram_needed = 0;      // from physical 0 to the workspace's end
};
std::string summary_line(const Options& options, const Summary& summary);

// The whole packaging. Throws UsageError, before anything is read, when an
// output is an input or another output. On a refusal or failure (Error)
// each output holds what it held before, or stays absent: everything is
// made in temporary folders beside the outputs, what stood at an output is
// kept as a hard link (or, where the file system has none, moved aside in
// its folder) until all are in place, and a failure puts it back.
Summary pack_boot_image(const Options& options);

Bytes read_file(const std::string& path);
// "0x..." for the refusal messages.
std::string hex(uint64_t v);
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace pack
