// The payload: what the encoder writes, and which headers the packer refuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "image/pack.h"
#include "tests/image/cross_link.h"

extern "C" {
#include "LzmaDec.h"
}

namespace {

void* sdk_alloc(void*, size_t size) { return std::malloc(size); }
void sdk_free(void*, void* p) { std::free(p); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

// Kernel-like bytes: repeats near and far, and some noise.
pack::Bytes kernel_like(size_t size) {
  pack::Bytes k(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245 + 12345;
    k[i] = (x >> 28) < 10 ? uint8_t(x >> 16) : i >= 300 ? k[i - 300 + (x >> 30)] : uint8_t(i);
  }
  return k;
}

struct EncodeCase {
  pack::LzmaProps props;
  size_t kernel_size;
  uint8_t props_byte;
};

const EncodeCase encode_cases[] = {
    {{}, 100000, 0x6d},                  // the defaults: lc 1, lp 2, pb 2, 8 MiB
    {{}, 1, 0x6d},
    {{}, 0x80ff, 0x6d},                  // size bytes of 0x80 and more
    {{3, 0, 2, 1u << 16}, 70000, 0x5d},
    {{8, 4, 4, 1u << 12}, 5000, 0xe0},
    {{0, 0, 0, 1u << 30}, 5000, 0x00},
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesTheTrueSizeAndNoEndMarker) {
  const EncodeCase& c = GetParam();
  const pack::Bytes kernel = kernel_like(c.kernel_size);
  const pack::Bytes payload = pack::encode_payload(kernel, c.props);
  ASSERT_GE(payload.size(), 13u);
  const uint32_t d = c.props.dict_size;
  const uint64_t n = kernel.size();
  const uint8_t header[13] = {c.props_byte, uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24),
                              uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), 0, 0, 0, 0};
  EXPECT_EQ(pack::Bytes(payload.begin(), payload.begin() + 13), pack::Bytes(header, header + 13));
  EXPECT_EQ(pack::payload_problem(payload), "");

  // Decoded to the header's size it gives the kernel and uses every byte.
  pack::Bytes out(kernel.size() + 64, 0xa5);
  SizeT out_len = kernel.size(), in_len = payload.size() - 13;
  ELzmaStatus status;
  ASSERT_EQ(LzmaDecode(out.data(), &out_len, payload.data() + 13, &in_len, payload.data(), 5, LZMA_FINISH_ANY,
                       &status, &sdk_allocator),
            SZ_OK);
  EXPECT_EQ(out_len, kernel.size());
  EXPECT_EQ(in_len, payload.size() - 13);
  EXPECT_EQ(pack::Bytes(out.begin(), out.begin() + out_len), kernel);

  // Given room for more, the stream just runs out: no end marker.
  out_len = out.size();
  in_len = payload.size() - 13;
  LzmaDecode(out.data(), &out_len, payload.data() + 13, &in_len, payload.data(), 5, LZMA_FINISH_ANY, &status,
             &sdk_allocator);
  EXPECT_NE(status, LZMA_STATUS_FINISHED_WITH_MARK);
}

INSTANTIATE_TEST_SUITE_P(Image, Encode, testing::ValuesIn(encode_cases));

// A 13-byte header with these fields, then a few stream bytes.
pack::Bytes header(uint8_t props, uint64_t size, size_t length = 20) {
  pack::Bytes p = {props, 0, 0, 0x80, 0};
  for (int i = 0; i < 8; i++)
    p.push_back(uint8_t(size >> (8 * i)));
  p.resize(length, 0);
  return p;
}

struct HeaderCase {
  const char* what;
  pack::Bytes payload;
  const char* problem;   // a word of the refusal, nullptr: usable
};

const HeaderCase header_cases[] = {
    {"shipped header", header(0x6d, 15824597), nullptr},
    {"header only", header(0x6d, 1, 13), nullptr},
    {"12 bytes", header(0x6d, 1, 12), "shorter than the 13-byte"},
    {"properties 224", header(224, 100), nullptr},
    {"properties 225", header(225, 100), "properties byte is 225"},
    {"properties 255", header(255, 100), "properties byte is 255"},
    {"size 0", header(0x6d, 0), "size is 0 bytes"},
    {"size 0x17a0000", header(0x6d, 0x17a0000), nullptr},
    {"size 0x17a0001", header(0x6d, 0x17a0001), "size is 24772609 bytes"},
    {"size unknown", header(0x6d, ~uint64_t(0)), "all ones"},
    {"high 32 bits set", header(0x6d, uint64_t(1) << 32 | 100), "size is 4294967396 bytes"},
};

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, RefusesWhatTheLoaderCannotBoot) {
  const HeaderCase& c = GetParam();
  std::string problem = pack::payload_problem(c.payload);
  if (c.problem)
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  else
    EXPECT_EQ(problem, "");
}

INSTANTIATE_TEST_SUITE_P(Image, Header, testing::ValuesIn(header_cases), case_name<HeaderCase>);

TEST(Image, WorkspaceEnd) {
  EXPECT_EQ(pack::workspace_end(0x4c65c6, 1, 2), 0x81cd02d8u);             // shipped
  EXPECT_EQ(pack::workspace_end(0x20, 0, 0), 0x81800020u + 32 + 8192 + 4 * (1846 + 768));   // end on 32
  EXPECT_EQ(pack::workspace_end(0x21, 8, 4), 0x81800040u + 32 + 8192 + 4 * (1846 + (768u << 12)));
}

}  // namespace
