// vpack end to end with a crafted loader: its outputs, and each refusal
// with its message, its exit status and no output left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/image/cross_link.h"

namespace fs = std::filesystem;

namespace {

// The crafted loader: 8 bytes of code, one 4-byte text.
constexpr uint32_t HEAD = 12;

struct Vpack {
  ScratchDir dir;
  std::string out = dir / "out";
  std::string payload_out = dir / "kept.lzma";
  std::vector<std::string> base;
  Vpack() {
    base = {VPACK_PATH, "--lib", crafted_code(dir, 8), "--lib", crafted_texts(dir, "t", {"abc"}),
            "--out-dir", out, "--payload-out", payload_out};
    fs::create_directories(out);
  }
  int run(std::vector<std::string> args, std::string* said) {
    args.insert(args.begin(), base.begin(), base.end());
    return ::run(args, said);
  }
  std::string file(const std::string& name, const pack::Bytes& bytes) {
    pack::write_file(dir / name, bytes);
    return dir / name;
  }
  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(out))
      names.push_back(e.path().filename());
    if (fs::exists(payload_out))
      names.push_back(payload_out);
    return names;
  }
};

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

const pack::Bytes& good_payload() {
  static const pack::Bytes p = pack::encode_payload(small_kernel(), {});
  return p;
}

pack::Bytes cut(const pack::Bytes& b, size_t length) { return pack::Bytes(b.begin(), b.begin() + length); }

// A header that passes payload_problem (1000 bytes, lc 1, lp 2, pb 2), the
// file `length` bytes long. Its zero stream decodes to zeros, so the loader
// boots it; the raw-image and RAM limits are what it meets.
std::string zero_payload(Vpack& v, const std::string& name, uint64_t length) {
  std::string path = v.file(name, {0x6d, 0, 0, 0x80, 0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0});
  fs::resize_file(path, length);
  return path;
}

std::vector<std::string> payload_arg(Vpack& v, const pack::Bytes& p) { return {"--payload", v.file("p.lzma", p)}; }

// The smallest RAM that a boot of this payload with lc, lp would need.
uint64_t ram_needed(size_t payload_size, unsigned lc, unsigned lp) {
  return pack::workspace_end(uint32_t(HEAD + payload_size), lc, lp) - pack::KSEG0;
}

struct Refusal {
  const char* what;
  std::function<std::vector<std::string>(Vpack&)> args;
  const char* message;
};

const Refusal refusals[] = {
    {"missing kernel", [](Vpack& v) { return std::vector<std::string>{v.dir / "none.bin"}; },
     "none.bin does not exist"},
    {"kernel is a directory", [](Vpack& v) { return std::vector<std::string>{v.dir.path}; },
     " is a directory, not a regular file: it needs 1 to 24772608 (0x17a0000) bytes"},
    {"kernel is a device", [](Vpack&) { return std::vector<std::string>{"/dev/zero"}; },
     "kernel /dev/zero is a character device, not a regular file"},
    {"kernel unreadable",
     [](Vpack& v) {
       fs::create_symlink("loop", v.dir / "loop");
       return std::vector<std::string>{v.dir / "loop"};
     },
     "loop cannot be read: Too many levels of symbolic links"},
    {"missing payload", [](Vpack& v) { return std::vector<std::string>{"--payload", v.dir / "none.lzma"}; },
     "none.lzma does not exist"},
    {"empty kernel", [](Vpack& v) { return std::vector<std::string>{v.file("k.bin", {})}; },
     "is empty (0 bytes): it needs 1 to 24772608 (0x17a0000) bytes"},
    {"kernel above 0x17a0000",
     [](Vpack& v) {
       std::string k = v.file("k.bin", {1});
       fs::resize_file(k, pack::MAX_KERNEL_SIZE + 1);
       return std::vector<std::string>{k};
     },
     "is 24772609 (0x17a0001) bytes, above the limit 24772608 (0x17a0000)"},
    {"raw image above 0x17a0000",
     [](Vpack& v) {
       return std::vector<std::string>{"--payload", zero_payload(v, "p", pack::MAX_IMAGE_SIZE - HEAD + 1)};
     },
     "raw image would be 24772609 (0x17a0001) bytes (code and texts 12, payload 24772597), above the limit "
     "24772608 (0x17a0000)"},
    {"workspace beyond the RAM",
     [](Vpack& v) {
       return std::vector<std::string>{"--payload", zero_payload(v, "p", 1013), "--ram-size",
                                       std::to_string(ram_needed(1013, 1, 2) - 1)};
     },
     "decoder workspace (lc 1, lp 2) ends at 0x8180a118, physical 25207064 (0x180a118), beyond the RAM of "
     "25207063 (0x180a117) bytes: pack with a smaller lc + lp"},
    {"kernel does not compress",
     [](Vpack& v) {
       pack::Bytes k = noise(50000);
       uint64_t even_lc0_lp0 = ram_needed(pack::encode_payload(k, {}).size(), 0, 0);
       return std::vector<std::string>{v.file("k.bin", k), "--ram-size", std::to_string(even_lc0_lp0 - 1)};
     },
     "k.bin does not compress enough: the raw image would be 50"},
    {"properties 225",
     [](Vpack& v) {
       pack::Bytes p = good_payload();
       p[0] = 225;
       return payload_arg(v, p);
     },
     "payload properties byte is 225, the limit is 224"},
    {"payload header short", [](Vpack& v) { return payload_arg(v, {0x6d, 0, 0}); },
     "payload is 3 bytes, shorter than the 13-byte LZMA header"},
    {"header only", [](Vpack& v) { return payload_arg(v, {0x6d, 0, 0, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0}); },
     "payload has fewer than 5 stream bytes (0) after its header"},
    {"header and 4 stream bytes", [](Vpack& v) { return payload_arg(v, cut(good_payload(), 17)); },
     "payload has fewer than 5 stream bytes (4) after its header"},
    {"cut by one byte", [](Vpack& v) { return payload_arg(v, cut(good_payload(), good_payload().size() - 1)); },
     "payload's LZMA stream has a data error after "},
    {"cut in half", [](Vpack& v) { return payload_arg(v, cut(good_payload(), good_payload().size() / 2)); },
     "payload's LZMA stream has a data error after "},
    {"header and garbage",
     [](Vpack& v) {
       pack::Bytes p = cut(good_payload(), 13), garbage = noise(4000);
       p.insert(p.end(), garbage.begin(), garbage.end());
       return payload_arg(v, p);
     },
     "payload's LZMA stream has a data error after "},
    {"link fails",
     [](Vpack& v) {
       return std::vector<std::string>{"--lds", v.file("bad.ld", {'x'}), v.file("k.bin", {1, 2, 3})};
     },
     "mips-linux-gnu-ld failed (exit 1)"},
};

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, WithOneLineAndNoOutput) {
  Vpack v;
  std::string said;
  EXPECT_EQ(v.run(GetParam().args(v), &said), 1);
  EXPECT_NE(said.find(GetParam().message), std::string::npos) << said;
  if (std::string(GetParam().what) != "link fails")   // ld's own words may take lines
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  EXPECT_EQ(said.find(".vpack-"), std::string::npos) << said;
  EXPECT_EQ(v.left(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Image, Refuses, testing::ValuesIn(refusals), case_name<Refusal>);

struct BadUsage {
  const char* what;
  std::vector<std::string> args;
};

const BadUsage bad_usages[] = {
    {"dict size too small", {"--dict-size", "100"}},
    {"dict size too large", {"--dict-size", "0x40000001"}},
    {"lc too large", {"--lc", "9"}},
    {"ram size not a number", {"--ram-size", "32M"}},
    {"unknown option", {"--fast"}},
    {"value missing", {"--lp"}},
    {"two kernels", {"k.bin"}},
};

class RefusesUsage : public testing::TestWithParam<BadUsage> {};

TEST_P(RefusesUsage, WithExitTwoAndNoOutput) {
  Vpack v;
  std::vector<std::string> args = {v.file("k.bin", small_kernel())};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  std::string said;
  EXPECT_EQ(v.run(args, &said), 2) << said;
  EXPECT_NE(said.find("usage: vpack"), std::string::npos) << said;
  EXPECT_EQ(v.left(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Image, RefusesUsage, testing::ValuesIn(bad_usages), case_name<BadUsage>);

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
  std::string said;
  ASSERT_EQ(v.run({v.file("k.bin", small_kernel())}, &said), 0) << said;
  GetParam().block(v);
  std::map<std::string, pack::Bytes> before;
  for (const std::string& name : {v.out + "/loader.bin", v.out + "/boot.elf", v.payload_out})
    if (fs::is_regular_file(name)) before[name] = pack::read_file(name);

  EXPECT_EQ(v.run({v.file("k2.bin", small_kernel(7000))}, &said), 1);
  EXPECT_NE(said.find(GetParam().message), std::string::npos) << said;
  EXPECT_EQ(said.find(".vpack-"), std::string::npos) << said;
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(pack::read_file(name), bytes) << name;
  EXPECT_EQ(v.left().size(), 3u);   // no temporaries left
}

INSTANTIATE_TEST_SUITE_P(Image, KeepsEarlierOutputs, testing::ValuesIn(blocked), case_name<Blocked>);

// The final write, in process: each of its steps fails in turn, over the
// outputs of an earlier pack or where there were none.
struct FailingStep {
  const char* what;
  const char* step;
  bool earlier;   // outputs of an earlier pack stand there
};

const FailingStep failing_steps[] = {
    {"write loader.bin", "write loader.bin", false},
    {"write boot.elf", "write boot.elf", false},
    {"write payload", "write payload", false},
    {"place loader.bin", "place loader.bin", false},
    {"place boot.elf", "place boot.elf", false},
    {"place payload", "place payload", false},
    {"write loader.bin over earlier", "write loader.bin", true},
    {"write payload over earlier", "write payload", true},
    {"keep loader.bin", "keep loader.bin", true},
    {"keep boot.elf", "keep boot.elf", true},
    {"keep payload", "keep payload", true},
    {"place loader.bin over earlier", "place loader.bin", true},
    {"place boot.elf over earlier", "place boot.elf", true},
    {"place payload over earlier", "place payload", true},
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
  pack::write_file(p.dir / "k.bin", small_kernel());
  p.o.kernel = p.dir / "k.bin";
  bool asked = false;
  p.o.fail_step = [&](const std::string& step) {
    const bool hit = step == c.step;
    asked |= hit;
    return hit;
  };

  try {
    pack::pack_boot_image(p.o);
    ADD_FAILURE() << "packed although " << c.step << " failed";
  } catch (const pack::Error& e) {
    std::string said = e.what();
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_EQ(said.find(".vpack-"), std::string::npos) << said;
  }
  EXPECT_TRUE(asked);
  for (const std::string& name : p.outputs()) {
    if (c.earlier)
      EXPECT_EQ(pack::read_file(name), before[name]) << name;
    else
      EXPECT_FALSE(fs::exists(name)) << name;
  }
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

TEST(Vpack, PacksAKernel) {
  Vpack v;
  const pack::Bytes kernel = small_kernel();
  std::string said;
  ASSERT_EQ(v.run({v.file("k.bin", kernel), "--lc", "3", "--lp", "0", "--dict-size", "0x10000"}, &said), 0)
      << said;
  pack::Bytes payload = pack::read_file(v.payload_out);
  EXPECT_EQ(payload, pack::encode_payload(kernel, {3, 0, 2, 0x10000}));
  expect_image(v, payload);
}

TEST(Vpack, PacksABadPayloadAsItStandsWithNoCheck) {
  Vpack v;
  pack::Bytes bad = {0xff, 1, 2, 3, 4, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 9};
  std::string path = v.file("p", bad), said;
  ASSERT_EQ(v.run({"--payload", path}, &said), 1);
  ASSERT_EQ(v.run({"--payload", path, "--no-check"}, &said), 0) << said;
  expect_image(v, bad);
}

TEST(Vpack, TakesAWorkspaceThatEndsAtTheRamsEnd) {
  Vpack v;
  uint64_t need = ram_needed(1013, 1, 2);
  std::string path = zero_payload(v, "p", 1013), said;
  ASSERT_EQ(v.run({"--payload", path, "--ram-size", std::to_string(need)}, &said), 0) << said;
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
