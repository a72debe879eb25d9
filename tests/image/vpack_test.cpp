// vpack end to end with a crafted loader: its outputs, and each refusal
// with its message, its exit status and no output left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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

// A valid header for a kernel of 1000 bytes, the file `length` bytes long.
std::string valid_payload(Vpack& v, const std::string& name, uint64_t length) {
  std::string path = v.file(name, {0x6d, 0, 0, 0x80, 0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0});
  fs::resize_file(path, length);
  return path;
}

struct Refusal {
  const char* what;
  std::function<std::vector<std::string>(Vpack&)> args;
  const char* message;
};

const Refusal refusals[] = {
    {"missing kernel", [](Vpack& v) { return std::vector<std::string>{v.dir / "none.bin"}; },
     "none.bin is missing or not a file: it needs 1 to 24772608 (0x17a0000) bytes"},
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
       return std::vector<std::string>{"--payload", valid_payload(v, "p", pack::MAX_IMAGE_SIZE - HEAD + 1)};
     },
     "raw image would be 24772609 bytes (0x17a0001: code and texts 12, payload 24772597), above the limit "
     "0x17a0000"},
    {"workspace beyond the RAM",
     [](Vpack& v) {
       uint64_t need = pack::workspace_end(HEAD + 20, 1, 2) - pack::KSEG0;
       return std::vector<std::string>{"--payload", valid_payload(v, "p", 20), "--ram-size",
                                       std::to_string(need - 1)};
     },
     "decoder workspace (lc 1, lp 2) ends at 0x81809d18, physical 25206040 (0x1809d18), beyond the RAM of "
     "25206039 (0x1809d17) bytes"},
    {"payload header", [](Vpack& v) { return std::vector<std::string>{"--payload", v.file("p", {225, 0, 0})}; },
     "payload is 3 bytes, shorter than the 13-byte LZMA header"},
    {"payload properties",
     [](Vpack& v) {
       pack::Bytes p(20, 0);
       p[0] = 225;
       p[5] = 1;
       return std::vector<std::string>{"--payload", v.file("p", p)};
     },
     "payload properties byte is 225, the limit is 224"},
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
  EXPECT_EQ(v.left(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Image, Refuses, testing::ValuesIn(refusals), case_name<Refusal>);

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
  pack::Bytes kernel(5000);
  for (size_t i = 0; i < kernel.size(); i++)
    kernel[i] = uint8_t(i * i >> 3);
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
  uint64_t need = pack::workspace_end(HEAD + 20, 1, 2) - pack::KSEG0;
  std::string path = valid_payload(v, "p", 20), said;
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
