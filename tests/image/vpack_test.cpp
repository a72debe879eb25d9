// vpack end to end with a crafted loader: its outputs, and each refusal
// with its message, its exit status and no output left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "tests/image/cross_link.h"

namespace fs = std::filesystem;

namespace {

// The crafted loader: 8 bytes of code, one 4-byte text.
constexpr uint32_t HEAD = 12;

// Code-like bytes that compress: repeats near and far.
pack::Bytes small_kernel(size_t size = 5000) {
  pack::Bytes k(size);
  for (size_t i = 0; i < size; i++)
    k[i] = uint8_t(i * i >> 3);
  return k;
}

// Bytes the encoder cannot shrink.
pack::Bytes noise(size_t size) {
  pack::Bytes b(size);
  uint32_t x = 99;
  for (auto& byte : b) {
    x = x * 1664525u + 1013904223u;
    byte = uint8_t(x >> 24);
  }
  return b;
}

struct Vpack {
  ScratchDir dir;
  std::string out = dir / "out";
  std::string kernel = dir / "k.bin";
  std::string payload_out = dir / "kept.lzma";
  std::vector<std::string> base;
  Vpack() {
    base = {VPACK_PATH, "--lib", crafted_code(dir, 8), "--lib", crafted_texts(dir, "t", {"abc"}),
            "--out-dir", out};
    fs::create_directories(out);
    pack::write_file(kernel, small_kernel());
  }
  int run(std::vector<std::string> args, std::string* said) {
    args.insert(args.begin(), base.begin(), base.end());
    return ::run(args, said);
  }
  std::string file(const std::string& name, const pack::Bytes& bytes) {
    pack::write_file(dir / name, bytes);
    return dir / name;
  }
  // An earlier pack's outputs: out/loader.bin, out/boot.elf, kept.lzma.
  void pack_earlier() {
    std::string said;
    if (run({file("k0.bin", small_kernel(7000)), "--payload-out", payload_out}, &said) != 0)
      ADD_FAILURE() << said;
  }
  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(out))
      names.push_back(e.path().filename());
    if (fs::exists(payload_out))
      names.push_back(payload_out);
    return names;
  }
  // Every name under the scratch folder with what it holds: a refused pack
  // must leave this as it found it, the user's kernel first of all.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> tree;
    for (auto& e : fs::recursive_directory_iterator(dir.path)) {
      const std::string name = e.path();
      if (e.is_symlink())
        tree[name] = "-> " + fs::read_symlink(e.path()).string();
      else if (e.is_regular_file()) {
        pack::Bytes b = pack::read_file(name);
        tree[name] = std::to_string(b.size()) + " bytes, hash " +
                     std::to_string(std::hash<std::string>()(std::string(b.begin(), b.end())));
      } else
        tree[name] = "folder";
    }
    return tree;
  }
};

const pack::Bytes& good_payload() {
  static const pack::Bytes p = pack::encode_payload(small_kernel(), {});
  return p;
}

pack::Bytes cut(const pack::Bytes& b, size_t length) { return pack::Bytes(b.begin(), b.begin() + length); }

pack::Bytes cat(pack::Bytes a, const pack::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A header that passes payload_problem (1000 bytes, lc 1, lp 2, pb 2), the
// file `length` bytes long. Its zero stream decodes to zeros, so the loader
// boots it; the raw-image and RAM limits are what it meets.
std::string zero_payload(Vpack& v, const std::string& name, uint64_t length) {
  std::string path = v.file(name, {0x6d, 0, 0, 0x80, 0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0});
  fs::resize_file(path, length);
  return path;
}

// The smallest RAM that a boot of this payload with lc, lp would need.
uint64_t ram_needed(size_t payload_size, unsigned lc, unsigned lp) {
  return pack::workspace_end(uint32_t(HEAD + payload_size), lc, lp) - pack::KSEG0;
}

using Args = std::vector<std::string>;

// One vpack run: its arguments (after the crafted loader's --lib options
// and --out-dir out), made in the scratch folder; its exit status; a part
// of what it says. Every refused run (exit 1 or 2) must leave the scratch
// folder as it was, byte for byte, and name no temporary file.
struct Row {
  const char* what;
  std::function<Args(Vpack&)> args;
  int exit;
  const char* message;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.what; }

Args cat_args(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Args with_kernel(Vpack& v, Args more) {
  more.insert(more.begin(), v.kernel);
  return more;
}
Args payload_arg(Vpack& v, const pack::Bytes& p) { return {"--payload", v.file("p.lzma", p)}; }
Args kernel_file(Vpack& v, const pack::Bytes& k) { return {v.file("kernel", k)}; }
Args kernel_with_size_field(Vpack& v, uint64_t size) {
  pack::Bytes p = good_payload();
  for (int i = 0; i < 8; i++) p[5 + i] = uint8_t(size >> (8 * i));
  return kernel_file(v, p);
}

const Row rows[] = {
    // Inputs the packer cannot use.
    {"missing kernel", [](Vpack& v) { return Args{v.dir / "none.bin"}; }, 1, "none.bin does not exist"},
    {"kernel is a directory", [](Vpack& v) { return Args{v.dir.path}; }, 1,
     " is a directory, not a regular file: it needs 1 to 24772608 (0x17a0000) bytes"},
    {"kernel is a device", [](Vpack&) { return Args{"/dev/zero"}; }, 1,
     "kernel /dev/zero is a character device, not a regular file"},
    {"kernel unreadable",
     [](Vpack& v) {
       fs::create_symlink("loop", v.dir / "loop");
       return Args{v.dir / "loop"};
     },
     1, "loop cannot be read: Too many levels of symbolic links"},
    {"missing payload", [](Vpack& v) { return Args{"--payload", v.dir / "none.lzma"}; }, 1,
     "none.lzma does not exist"},
    {"empty kernel", [](Vpack& v) { return kernel_file(v, {}); }, 1,
     "is empty (0 bytes): it needs 1 to 24772608 (0x17a0000) bytes"},
    {"kernel above 0x17a0000",
     [](Vpack& v) {
       std::string k = v.file("big", {1});
       fs::resize_file(k, pack::MAX_KERNEL_SIZE + 1);
       return Args{k};
     },
     1, "is 24772609 (0x17a0001) bytes, above the limit 24772608 (0x17a0000)"},

    // Containers of a kernel, told by their bytes: the file is named
    // "kernel" in each row.
    {"ELF", [](Vpack& v) { return kernel_file(v, pack::make_boot_elf(small_kernel())); }, 1,
     "is an ELF file, not a raw image: make one with '" MIPS_OBJCOPY_PATH " -O binary "},
    {"gzip", [](Vpack& v) { return kernel_file(v, cat({0x1f, 0x8b, 0x08, 0}, small_kernel())); }, 1,
     "is gzip-compressed, not a raw image: decompress it first"},
    {"xz", [](Vpack& v) { return kernel_file(v, cat({0xfd, '7', 'z', 'X', 'Z', 0}, small_kernel())); }, 1,
     "is xz-compressed, not a raw image: decompress it first"},
    {"bzip2", [](Vpack& v) { return kernel_file(v, cat({'B', 'Z', 'h', '9'}, small_kernel())); }, 1,
     "is bzip2-compressed, not a raw image: decompress it first"},
    {"legacy boot monitor image", [](Vpack& v) { return kernel_file(v, cat({0x27, 0x05, 0x19, 0x56}, small_kernel())); },
     1, "is a legacy boot-monitor image (magic 0x27051956), not a raw image"},
    {"LZMA alone", [](Vpack& v) { return kernel_file(v, good_payload()); }, 1,
     "is an LZMA alone file, not a raw image: pack it as it stands with --payload"},
    {"LZMA alone of unknown size", [](Vpack& v) { return kernel_with_size_field(v, ~uint64_t(0)); }, 1,
     "is an LZMA alone file"},
    // Near misses: raw kernels that pack.
    {"raw kernel named as a container", [](Vpack& v) { return Args{v.file("vmlinux.elf.gz", small_kernel())}; },
     0, "vmlinux.elf.gz, 5000 bytes: payload "},
    {"LZMA header then no stream", [](Vpack& v) { return kernel_file(v, cat(cut(good_payload(), 13), noise(4000))); },
     0, "4013 bytes: payload "},
    {"LZMA header then zeros", [](Vpack& v) { return kernel_file(v, pack::Bytes(4000, 0)); }, 0,
     "4000 bytes: payload "},

    // No output over an input or another output, by any spelling.
    {"payload out is the kernel", [](Vpack& v) { return with_kernel(v, {"--payload-out", v.kernel}); }, 2,
     "is the kernel"},
    {"payload out is the kernel by dot", [](Vpack& v) { return with_kernel(v, {"--payload-out", v.dir / "./k.bin"}); },
     2, "is the kernel"},
    {"payload out is the kernel by dotdot",
     [](Vpack& v) { return with_kernel(v, {"--payload-out", v.out + "/../k.bin"}); }, 2, "is the kernel"},
    {"payload out is the kernel by a symlink",
     [](Vpack& v) {
       fs::create_symlink("k.bin", v.dir / "soft");
       return with_kernel(v, {"--payload-out", v.dir / "soft"});
     },
     2, "is the kernel"},
    {"payload out is the kernel by a hard link",
     [](Vpack& v) {
       fs::create_hard_link(v.kernel, v.dir / "hard");
       return with_kernel(v, {"--payload-out", v.dir / "hard"});
     },
     2, "is the kernel"},
    {"kernel by a symlink is payload out",
     [](Vpack& v) {
       fs::create_symlink("k.bin", v.dir / "soft");
       return Args{v.dir / "soft", "--payload-out", v.kernel};
     },
     2, "is the kernel"},
    {"payload out is the payload",
     [](Vpack& v) {
       Args a = payload_arg(v, good_payload());
       return Args{a[0], a[1], "--payload-out", v.dir / "./p.lzma"};
     },
     2, "is the --payload"},
    {"payload out is loader bin, none yet",
     [](Vpack& v) { return with_kernel(v, {"--payload-out", v.out + "/loader.bin"}); }, 2,
     "is --out-dir's loader.bin"},
    {"payload out is boot elf, none yet", [](Vpack& v) { return with_kernel(v, {"--payload-out", v.out + "/boot.elf"}); },
     2, "is --out-dir's boot.elf"},
    {"payload out is boot elf of an earlier pack",
     [](Vpack& v) {
       v.pack_earlier();
       return with_kernel(v, {"--payload-out", v.dir / "out/./boot.elf"});
     },
     2, "is --out-dir's boot.elf"},
    {"payload out links to loader bin, none yet",
     [](Vpack& v) {
       fs::create_symlink("out/loader.bin", v.dir / "soft");
       return with_kernel(v, {"--payload-out", v.dir / "soft"});
     },
     2, "is --out-dir's loader.bin"},
    {"kernel is loader bin of an earlier pack",
     [](Vpack& v) {
       v.pack_earlier();
       return Args{v.out + "/loader.bin"};
     },
     2, "is the kernel"},

    // Options that would do nothing, and bad values.
    {"lc with payload", [](Vpack& v) { return cat_args(payload_arg(v, good_payload()), {"--lc", "3"}); }, 2,
     "--lc sets the encoder, which a --payload does not use"},
    {"lp with payload", [](Vpack& v) { return cat_args({"--lp", "0"}, payload_arg(v, good_payload())); }, 2,
     "--lp sets the encoder"},
    {"pb with payload", [](Vpack& v) { return cat_args(payload_arg(v, good_payload()), {"--pb", "2"}); }, 2,
     "--pb sets the encoder"},
    {"dict size with payload", [](Vpack& v) { return cat_args(payload_arg(v, good_payload()), {"--dict-size", "64K"}); },
     2, "--dict-size sets the encoder"},
    {"out dir twice", [](Vpack& v) { return with_kernel(v, {"--out-dir", v.dir / "other"}); }, 2,
     "--out-dir is given twice"},
    {"ram size twice", [](Vpack& v) { return with_kernel(v, {"--ram-size", "32M", "--ram-size", "64M"}); }, 2,
     "--ram-size is given twice"},
    {"no check twice", [](Vpack& v) { return with_kernel(v, {"--no-check", "--no-check"}); }, 2,
     "--no-check is given twice"},
    {"dict size too small", [](Vpack& v) { return with_kernel(v, {"--dict-size", "100"}); }, 2,
     "--dict-size takes a size from 4096 to 1073741824, not '100'"},
    {"dict size too large", [](Vpack& v) { return with_kernel(v, {"--dict-size", "0x40000001"}); }, 2,
     "--dict-size takes a size"},
    {"lc too large", [](Vpack& v) { return with_kernel(v, {"--lc", "9"}); }, 2, "--lc takes a number from 0 to 8"},
    {"ram size not a size", [](Vpack& v) { return with_kernel(v, {"--ram-size", "32MB"}); }, 2,
     "--ram-size takes a size from 0 to 4294967296, not '32MB'"},
    {"unknown option", [](Vpack& v) { return with_kernel(v, {"--fast"}); }, 2, "unknown option --fast"},
    {"value missing", [](Vpack& v) { return with_kernel(v, {"--lp"}); }, 2, "--lp needs a value"},
    {"two kernels", [](Vpack& v) { return with_kernel(v, {v.kernel}); }, 2, "give one KERNEL or --payload FILE"},

    // The limits of the raw image and the RAM, each with its true cause.
    {"raw image above 0x17a0000",
     [](Vpack& v) { return Args{"--payload", zero_payload(v, "p", pack::MAX_IMAGE_SIZE - HEAD + 1)}; }, 1,
     "raw image would be 24772609 (0x17a0001) bytes (code and texts 12, payload 24772597), above the limit "
     "24772608 (0x17a0000)"},
    {"RAM below the loader itself", [](Vpack& v) { return with_kernel(v, {"--ram-size", "0x1000000"}); }, 1,
     "RAM of 16777216 (0x1000000) bytes is too small for the loader itself, which runs at 0x81800000, physical "
     "0x1800000 (24 MiB): the boot needs 25"},
    {"RAM below the loader itself in M", [](Vpack& v) { return with_kernel(v, {"--ram-size", "24M"}); }, 1,
     "is too small for the loader itself"},
    {"workspace beyond the RAM",
     [](Vpack& v) {
       return Args{"--payload", zero_payload(v, "p", 1013), "--ram-size", std::to_string(ram_needed(1013, 1, 2) - 1)};
     },
     1,
     "decoder workspace (lc 1, lp 2) ends at 0x8180a118, physical 25207064 (0x180a118), beyond the RAM of "
     "25207063 (0x180a117) bytes: make the payload with a smaller lc + lp"},
    {"kernel does not compress",
     [](Vpack& v) {
       pack::Bytes k = noise(50000);
       uint64_t even_lc0_lp0 = ram_needed(pack::encode_payload(k, {}).size(), 0, 0);
       return Args{v.file("noise", k), "--ram-size", std::to_string(even_lc0_lp0 - 1)};
     },
     1, "noise does not compress enough: the raw image would be 50"},

    // Payloads the loader would halt on.
    {"properties 225",
     [](Vpack& v) {
       pack::Bytes p = good_payload();
       p[0] = 225;
       return payload_arg(v, p);
     },
     1, "payload properties byte is 225, the limit is 224"},
    {"payload header short", [](Vpack& v) { return payload_arg(v, {0x6d, 0, 0}); }, 1,
     "payload is 3 bytes, shorter than the 13-byte LZMA header"},
    {"header only", [](Vpack& v) { return payload_arg(v, {0x6d, 0, 0, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0}); }, 1,
     "payload has fewer than 5 stream bytes (0) after its header"},
    {"header and 4 stream bytes", [](Vpack& v) { return payload_arg(v, cut(good_payload(), 17)); }, 1,
     "payload has fewer than 5 stream bytes (4) after its header"},
    {"cut by one byte", [](Vpack& v) { return payload_arg(v, cut(good_payload(), good_payload().size() - 1)); }, 1,
     "payload's LZMA stream has a data error after "},
    {"cut in half", [](Vpack& v) { return payload_arg(v, cut(good_payload(), good_payload().size() / 2)); }, 1,
     "payload's LZMA stream has a data error after "},
    {"header and garbage", [](Vpack& v) { return payload_arg(v, cat(cut(good_payload(), 13), noise(4000))); }, 1,
     "payload's LZMA stream has a data error after "},
    {"link fails", [](Vpack& v) { return with_kernel(v, {"--lds", v.file("bad.ld", {'x'})}); }, 1,
     "mips-linux-gnu-ld failed (exit 1)"},
};

class Runs : public testing::TestWithParam<Row> {};

TEST_P(Runs, ExitMessageAndFiles) {
  const Row& row = GetParam();
  Vpack v;
  const Args args = row.args(v);
  const auto before = v.snapshot();
  std::string said;
  EXPECT_EQ(v.run(args, &said), row.exit) << said;
  EXPECT_NE(said.find(row.message), std::string::npos) << said;
  EXPECT_EQ(said.find(".vpack-"), std::string::npos) << said;
  if (row.exit == 2)
    EXPECT_NE(said.find("usage: vpack"), std::string::npos) << said;
  if (row.exit == 1 && std::string(row.what) != "link fails")   // ld's own words may take lines
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  if (row.exit != 0)
    EXPECT_EQ(v.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Image, Runs, testing::ValuesIn(rows), case_name<Row>);

TEST(Vpack, HelpGivesExitCodesLimitsAndDefaultPaths) {
  std::string said;
  ASSERT_EQ(run({VPACK_PATH, "--help"}, &said), 0);
  for (const char* part : {"1 refused or failed", "2 bad usage", "0x17a0000", "0x2000000, 32 MiB",
                           "/libboot.a ", "/libconsole.a)", LOADER_LDS_PATH, MIPS_LD_PATH})
    EXPECT_NE(said.find(part), std::string::npos) << part;
}

// What an earlier pack left, then a second pack that fails at one output:
// the earlier outputs stay as they were.
struct Blocked {
  const char* what;
  std::function<void(Vpack&)> block;
  const char* message;
};
void PrintTo(const Blocked& b, std::ostream* os) { *os << b.what; }

const Blocked blocked[] = {
    {"directory at payload out",
     [](Vpack& v) {
       fs::remove(v.payload_out);
       fs::create_directory(v.payload_out);
     },
     "kept.lzma: cannot put it in place: Is a directory"},
    {"directory at boot.elf",
     [](Vpack& v) {
       fs::remove(v.out + "/boot.elf");
       fs::create_directory(v.out + "/boot.elf");
     },
     "boot.elf: cannot put it in place: Is a directory"},
};

class KeepsEarlierOutputs : public testing::TestWithParam<Blocked> {};

TEST_P(KeepsEarlierOutputs, WhenARenameFails) {
  Vpack v;
  v.pack_earlier();
  GetParam().block(v);
  const auto before = v.snapshot();
  std::string said;
  EXPECT_EQ(v.run({v.kernel, "--payload-out", v.payload_out}, &said), 1);
  EXPECT_NE(said.find(GetParam().message), std::string::npos) << said;
  EXPECT_EQ(said.find(".vpack-"), std::string::npos) << said;
  EXPECT_EQ(v.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Image, KeepsEarlierOutputs, testing::ValuesIn(blocked), case_name<Blocked>);

// The final write, in process: its steps fail, over the outputs of an
// earlier pack or where there were none. Where only the hard links fail,
// as on vfat, the earlier outputs are moved aside instead and the pack
// goes through; any other failing step leaves each output as it was.
struct FailingStep {
  const char* what;
  std::vector<std::string> steps;
  bool earlier;   // outputs of an earlier pack stand there
  bool packs;     // the pack goes through all the same
};
void PrintTo(const FailingStep& f, std::ostream* os) { *os << f.what; }

const std::vector<std::string> NO_LINKS = {"link loader.bin", "link boot.elf", "link payload"};

std::vector<std::string> plus(std::vector<std::string> a, const std::string& step) {
  a.push_back(step);
  return a;
}

const FailingStep failing_steps[] = {
    {"write loader.bin", {"write loader.bin"}, false, false},
    {"write boot.elf", {"write boot.elf"}, false, false},
    {"write payload", {"write payload"}, false, false},
    {"place loader.bin", {"place loader.bin"}, false, false},
    {"place boot.elf", {"place boot.elf"}, false, false},
    {"place payload", {"place payload"}, false, false},
    {"write loader.bin over earlier", {"write loader.bin"}, true, false},
    {"write payload over earlier", {"write payload"}, true, false},
    {"place loader.bin over earlier", {"place loader.bin"}, true, false},
    {"place boot.elf over earlier", {"place boot.elf"}, true, false},
    {"place payload over earlier", {"place payload"}, true, false},
    {"no hard links", NO_LINKS, true, true},
    {"no hard links, no links where none stand", NO_LINKS, false, true},
    {"no hard links, move aside loader.bin", plus(NO_LINKS, "move aside loader.bin"), true, false},
    {"no hard links, move aside payload", plus(NO_LINKS, "move aside payload"), true, false},
    {"no hard links, place boot.elf", plus(NO_LINKS, "place boot.elf"), true, false},
    {"no hard links, place payload", plus(NO_LINKS, "place payload"), true, false},
    {"no hard link for boot.elf, place payload", {"link boot.elf", "place payload"}, true, false},
};

struct InProcess {
  ScratchDir dir;
  pack::Options o;
  InProcess() {
    o.tools = cross_tools();
    o.tools.libs = {crafted_code(dir, 8), crafted_texts(dir, "t", {"abc"})};
    o.out_dir = dir / "out";
    o.payload_out = dir / "copy/kept.lzma";
    fs::create_directories(dir / "copy");
  }
  std::vector<std::string> outputs() const {
    return {o.out_dir + "/loader.bin", o.out_dir + "/boot.elf", o.payload_out};
  }
  // Names in the output folders other than the outputs themselves.
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    for (const std::string& folder : {o.out_dir, dir / "copy"})
      if (fs::exists(folder))
        for (auto& e : fs::directory_iterator(folder))
          if (e.path().filename().string().find(".vpack-") == 0)
            names.push_back(e.path());
    return names;
  }
};

class AllOrNothing : public testing::TestWithParam<FailingStep> {};

TEST_P(AllOrNothing, LeavesEveryOutputAsItWas) {
  const FailingStep& c = GetParam();
  InProcess p;
  std::map<std::string, pack::Bytes> before;
  if (c.earlier) {
    pack::write_file(p.dir / "k0.bin", small_kernel(7000));
    p.o.kernel = p.dir / "k0.bin";
    pack::pack_boot_image(p.o);
    for (const std::string& name : p.outputs()) before[name] = pack::read_file(name);
  }
  const pack::Bytes kernel = small_kernel();
  pack::write_file(p.dir / "k.bin", kernel);
  p.o.kernel = p.dir / "k.bin";
  std::set<std::string> asked;
  p.o.fail_step = [&](const std::string& step) {
    const bool hit = std::find(c.steps.begin(), c.steps.end(), step) != c.steps.end();
    if (hit) asked.insert(step);
    return hit;
  };

  if (c.packs) {
    pack::pack_boot_image(p.o);
    const pack::Bytes payload = pack::encode_payload(kernel, {});
    const pack::Bytes loader = pack::read_file(p.outputs()[0]);
    EXPECT_EQ(pack::Bytes(loader.begin() + HEAD, loader.end()), payload);
    EXPECT_EQ(pack::read_file(p.outputs()[1]), pack::make_boot_elf(loader));
    EXPECT_EQ(pack::read_file(p.outputs()[2]), payload);
  } else {
    try {
      pack::pack_boot_image(p.o);
      ADD_FAILURE() << "packed although " << c.steps.back() << " failed";
    } catch (const pack::Error& e) {
      std::string said = e.what();
      EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
      EXPECT_EQ(said.find(".vpack-"), std::string::npos) << said;
    }
    for (const std::string& name : p.outputs()) {
      if (c.earlier)
        EXPECT_EQ(pack::read_file(name), before[name]) << name;
      else
        EXPECT_FALSE(fs::exists(name)) << name;
    }
  }
  // Each step named was reached: links only where earlier outputs stand.
  if (c.earlier || !c.packs)
    EXPECT_TRUE(asked.count(c.steps.back())) << c.steps.back();
  EXPECT_EQ(p.strays(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Image, AllOrNothing, testing::ValuesIn(failing_steps), case_name<FailingStep>);

TEST(AllOrNothing, RemovesTheFoldersItMade) {
  InProcess p;
  pack::write_file(p.dir / "k.bin", small_kernel());
  p.o.kernel = p.dir / "k.bin";
  p.o.out_dir = p.dir / "new/out";
  p.o.fail_step = [](const std::string& step) { return step == "place payload"; };
  EXPECT_THROW(pack::pack_boot_image(p.o), pack::Error);
  EXPECT_FALSE(fs::exists(p.dir / "new"));
}

void expect_image(Vpack& v, const pack::Bytes& payload) {
  EXPECT_EQ(v.left().size(), 3u);   // loader.bin, boot.elf, the payload copy: no temporaries
  pack::Bytes loader = pack::read_file(v.out + "/loader.bin");
  ASSERT_EQ(loader.size(), HEAD + payload.size());
  EXPECT_EQ(pack::Bytes(loader.begin() + HEAD, loader.end()), payload);
  EXPECT_EQ(pack::read_file(v.out + "/boot.elf"), pack::make_boot_elf(loader));
  EXPECT_EQ(pack::read_file(v.payload_out), payload);
}

TEST(Vpack, PacksAKernelAndSumsItUp) {
  Vpack v;
  const pack::Bytes kernel = small_kernel();
  std::string said;
  ASSERT_EQ(v.run({v.kernel, "--lc", "3", "--lp", "0", "--dict-size", "64K", "--payload-out", v.payload_out}, &said),
            0)
      << said;
  pack::Bytes payload = pack::read_file(v.payload_out);
  EXPECT_EQ(payload, pack::encode_payload(kernel, {3, 0, 2, 0x10000}));
  expect_image(v, payload);
  char percent[16];
  std::snprintf(percent, sizeof percent, "(%.1f%%)", 100.0 * double(payload.size()) / 5000);
  const std::string summary = "vpack: kernel " + v.kernel + ", 5000 bytes: payload " +
                              std::to_string(payload.size()) + " bytes " + percent +
                              ", lc 3 lp 0 pb 2, dictionary 0x10000; loader.bin " +
                              std::to_string(HEAD + payload.size()) + " bytes; the boot needs " +
                              std::to_string(ram_needed(payload.size(), 3, 0)) + " (";
  EXPECT_EQ(said.rfind(summary, 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

TEST(Vpack, PacksABadPayloadAsItStandsWithNoCheck) {
  Vpack v;
  pack::Bytes bad = {0xff, 1, 2, 3, 4, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 9};
  std::string path = v.file("p", bad), said;
  ASSERT_EQ(v.run({"--payload", path, "--payload-out", v.payload_out}, &said), 1);
  ASSERT_EQ(v.run({"--payload", path, "--no-check", "--payload-out", v.payload_out}, &said), 0) << said;
  expect_image(v, bad);
}

TEST(Vpack, TakesAWorkspaceThatEndsAtTheRamsEnd) {
  Vpack v;
  uint64_t need = ram_needed(1013, 1, 2);
  std::string path = zero_payload(v, "p", 1013), said;
  ASSERT_EQ(v.run({"--payload", path, "--ram-size", std::to_string(need), "--payload-out", v.payload_out}, &said), 0)
      << said;
  expect_image(v, pack::read_file(path));
}

TEST(Vpack, AddBootImagePacksAtBuildTime) {
  pack::Bytes loader = pack::read_file(SELFTEST_IMAGE_DIR "/loader.bin");
  pack::Bytes payload = pack::encode_payload(pack::read_file(SELFTEST_KERNEL), {});
  ASSERT_EQ(loader.size(), HEAD + payload.size());
  EXPECT_EQ(pack::Bytes(loader.begin() + HEAD, loader.end()), payload);
  EXPECT_EQ(pack::read_file(SELFTEST_IMAGE_DIR "/boot.elf"), pack::make_boot_elf(loader));
}

}  // namespace
