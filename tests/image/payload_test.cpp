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
    // The top four bits choose: 0 to 9 give a noise byte, 10 to 15 a copy. For a copy x >> 30 is 2
    // or 3, so the source lies 298 or 297 bytes back. The first 300 bytes have nothing that far
    // behind them and count up instead.
    k[i] = (x >> 28) < 10 ? uint8_t(x >> 16) : i >= 300 ? k[i - 300 + (x >> 30)] : uint8_t(i);
  }
  return k;
}

struct EncodeCase {
  pack::LzmaProps props;
  size_t kernel_size;
  // Expected first header byte, (pb * 5 + lp) * 9 + lc. The defaults give (2 * 5 + 2) * 9 + 1 =
  // 109, which is 0x6d.
  uint8_t props_byte;
};

// Test names must be unique and hold only letters, digits and underscores. The kernel size is part
// of the name because the first three cases share the same properties.
std::string encode_name(const EncodeCase& c) {
  return "lc" + std::to_string(c.props.lc) + "_lp" + std::to_string(c.props.lp) + "_pb" +
         std::to_string(c.props.pb) + "_dict_" + std::to_string(c.props.dict_size) + "_" +
         std::to_string(c.kernel_size) + "_bytes";
}
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << encode_name(c); }

// The 64 KiB and 4 KiB dictionaries are smaller than their kernels of 70000 and 5000 bytes, so
// those cases also cover output longer than the window.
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
  // The header is little-endian: one properties byte, four of dictionary size, eight of kernel
  // size. The last four are zero because these kernels are far below 4 GiB.
  const uint8_t header[13] = {c.props_byte, uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24),
                              uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), 0, 0, 0, 0};
  EXPECT_EQ(pack::Bytes(payload.begin(), payload.begin() + 13), pack::Bytes(header, header + 13));
  EXPECT_EQ(pack::payload_problem(payload), "");

  // Decoded to the header's size it gives the kernel and uses every byte.
  pack::Bytes out(kernel.size() + 64, 0xa5);
  // Both lengths go in as limits and come back as bytes written and bytes read, which is why they
  // are set again before the second decode.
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
  // The return value is not checked, since running out of input before the 64 extra bytes are
  // filled is an error to LzmaDecode. Only status tells whether a marker was met.
  LzmaDecode(out.data(), &out_len, payload.data() + 13, &in_len, payload.data(), 5, LZMA_FINISH_ANY, &status,
             &sdk_allocator);
  EXPECT_NE(status, LZMA_STATUS_FINISHED_WITH_MARK);
}

INSTANTIATE_TEST_SUITE_P(Image, Encode, testing::ValuesIn(encode_cases),
                         [](const auto& info) { return encode_name(info.param); });

// Copies of many lengths from anywhere back, a few bytes changed: enough
// choice that each search effort parses it differently.
pack::Bytes many_matches(size_t size) {
  pack::Bytes k;
  uint32_t x = 7;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  while (k.size() < size) {
    const uint32_t r = next();
    // The first 1000 bytes, and about a quarter of the later steps, are groups of eight values
    // from 0 to 15. They give the copies below something to refer to.
    if (k.size() < 1000 || r % 4 == 0) {
      for (int i = 0; i < 8; i++) k.push_back(uint8_t(next() >> 28));
    } else {
      // The source is any byte already written and the length is 3 to 42. A copy may run into its
      // own output, since k grows by one byte per turn and from + i therefore stays below
      // k.size().
      const size_t from = k.size() - 1 - next() % k.size(), len = 3 + r % 40;
      for (size_t i = 0; i < len; i++) k.push_back(next() % 8 ? k[from + i] : uint8_t(next() >> 24));
    }
  }
  // The last step can overshoot, by up to 41 bytes, so the surplus is dropped.
  k.resize(size);
  return k;
}

// Each field of the search effort reaches the encoder: two efforts that
// differ in it parse differently, and both payloads boot back to the kernel.
struct EffortCase {
  const char* what;
  pack::EncoderEffort a, b;
};
void PrintTo(const EffortCase& c, std::ostream* os) { *os << c.what; }

// Within a pair just one field differs, so a difference between the two payloads can come from
// nothing else.
const EffortCase effort_cases[] = {
    {"level", {5, -1, -1, -1, 0}, {9, -1, -1, -1, 0}},
    {"fast bytes", {9, 5, 1, 4, 10000}, {9, 273, 1, 4, 10000}},
    {"tree or chain", {9, 273, 0, 4, 16}, {9, 273, 1, 4, 16}},
    {"hash bytes", {9, 273, 1, 2, 10000}, {9, 273, 1, 4, 10000}},
    {"cycles", {9, 273, 1, 4, 1}, {9, 273, 1, 4, 10000}},
};

class Effort : public testing::TestWithParam<EffortCase> {};

// Kernel and properties are the same for both runs. An effort field that got lost on its way to
// the encoder would give two equal payloads and fail the last check.
TEST_P(Effort, ReachesTheEncoderAndRoundTrips) {
  const pack::Bytes kernel = many_matches(60000);
  const pack::Bytes a = pack::encode_payload(kernel, {}, GetParam().a);
  const pack::Bytes b = pack::encode_payload(kernel, {}, GetParam().b);
  EXPECT_EQ(pack::boot_problem(a, &kernel), "");
  EXPECT_EQ(pack::boot_problem(b, &kernel), "");
  EXPECT_NE(a, b);
}

INSTANTIATE_TEST_SUITE_P(Image, Effort, testing::ValuesIn(effort_cases), case_name<EffortCase>);

// A 13-byte header with these fields, then a few stream bytes.
pack::Bytes header(uint8_t props, uint64_t size, size_t length = 20) {
  // The dictionary bytes read little-endian as 0x00800000, 8 MiB. A length below 13 cuts into the
  // header itself, which is how the 12-byte case is made; the default of 20 leaves seven zero
  // stream bytes.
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
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

// The cases sit on both sides of each limit. The largest properties byte is (4 * 5 + 4) * 9 + 8 =
// 224, and 0x17a0000 is 24772608. The size with a high bit set would pass as 100 if only its low
// 32 bits were read.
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

// The check before packing: the loader's own decode step over a payload.
const pack::Bytes& check_kernel() {
  // Built on first use, because the check_cases table calls this while it is being initialised.
  // The object then lives to the end of the program, so the table may keep its address.
  static const pack::Bytes k = kernel_like(20000);
  return k;
}
const pack::Bytes& check_payload() {
  static const pack::Bytes p = pack::encode_payload(check_kernel(), {});
  return p;
}
// A prefix keeps the header's full size of 20000, so a cut stream ends before the promised output.
// n must not exceed the payload's length.
pack::Bytes first(size_t n) { return pack::Bytes(check_payload().begin(), check_payload().begin() + n); }
pack::Bytes with_tail(pack::Bytes p, size_t n, uint8_t seed) {
  for (size_t i = 0; i < n; i++)
    p.push_back(uint8_t(seed + i * 151 + (i >> 3) * 29));
  return p;
}
const pack::Bytes& other_kernel() {
  // One flipped bit at index 100 makes that the first difference, the position the "another
  // kernel" case expects.
  static const pack::Bytes k = [] {
    pack::Bytes b = check_kernel();
    b[100] ^= 1;
    return b;
  }();
  return k;
}

// How many bytes the SDK's decoder writes from a stream that ends early:
// an independent count for the check's "after N output bytes".
size_t sdk_written_until_input_ends(const pack::Bytes& payload) {
  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  if (LzmaDec_AllocateProbs(&dec, payload.data(), 5, &sdk_allocator) != SZ_OK)
    return SIZE_MAX;
  pack::Bytes out(check_kernel().size());
  // AllocateProbs sets up the probability tables but no dictionary. The output buffer serves as
  // one, large enough for the whole kernel, so dicPos never wraps and is the number of bytes
  // written.
  dec.dic = out.data();
  dec.dicBufSize = out.size();
  LzmaDec_Init(&dec);
  SizeT in_len = payload.size() - 13;
  ELzmaStatus status;
  SRes res = LzmaDec_DecodeToDic(&dec, out.size(), payload.data() + 13, &in_len, LZMA_FINISH_ANY, &status);
  size_t written = dec.dicPos;
  LzmaDec_FreeProbs(&dec, &sdk_allocator);
  // Any end other than running out of input gives SIZE_MAX, which the caller asserts against, so a
  // count from another kind of failure is not compared.
  return res == SZ_OK && status == LZMA_STATUS_NEEDS_MORE_INPUT ? written : SIZE_MAX;
}

struct CheckCase {
  const char* what;
  pack::Bytes payload;
  const pack::Bytes* kernel;   // the kernel it must give back, or none
  const char* problem;         // a part of the refusal, nullptr: boots
  bool count_where = false;    // compare "after N" with the SDK's count
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

// A range decoder takes five bytes to start, so 13 + 5 = 18 bytes pass the length check and fail
// before the first output byte. The garbage case has no count to compare, as its stream need not
// fail by running out.
const CheckCase check_cases[] = {
    {"good", check_payload(), &check_kernel(), nullptr},
    {"good with input left over", with_tail(check_payload(), 300, 7), nullptr, nullptr},
    {"header only", first(13), nullptr, "fewer than 5 stream bytes (0)"},
    {"4 stream bytes", first(17), nullptr, "fewer than 5 stream bytes (4)"},
    {"5 stream bytes", first(18), nullptr, "a data error after 0 of 20000 output bytes"},
    {"cut by one", first(check_payload().size() - 1), nullptr, "a data error after ", true},
    {"cut in half", first(check_payload().size() / 2), nullptr, "a data error after ", true},
    {"garbage after the header", with_tail(first(13), 4000, 3), nullptr, "a data error after "},
    {"properties 225", [] { pack::Bytes p = check_payload(); p[0] = 225; return p; }(), nullptr,
     "properties byte is 225"},
    {"another kernel", check_payload(), &other_kernel(), "other bytes than the kernel, from byte 100"},
};

class Check : public testing::TestWithParam<CheckCase> {};

TEST_P(Check, RefusesWhatTheLoaderWouldHaltOn) {
  const CheckCase& c = GetParam();
  const std::string problem = pack::boot_problem(c.payload, c.kernel);
  if (!c.problem) {
    EXPECT_EQ(problem, "");
    return;
  }
  EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  if (c.count_where) {
    // The count starts after the six characters of "after " and runs to the next space, so "after
    // 0 of 20000" yields "0".
    const size_t at = problem.find("after ") + 6;
    const size_t sdk = sdk_written_until_input_ends(c.payload);
    ASSERT_NE(sdk, SIZE_MAX);
    EXPECT_EQ(problem.substr(at, problem.find(' ', at) - at), std::to_string(sdk)) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Image, Check, testing::ValuesIn(check_cases), case_name<CheckCase>);

TEST(Image, WorkspaceEnd) {
  // The image ends at 0x81cc65c6, rounded up to 32 as 0x81cc65e0. Adding 32 bytes of BSS and 8192
  // of stack gives 0x81cc8600. The 1846 + (768 << 3) = 7990 four-byte entries add 0x7cd8, which
  // gives 0x81cd02d8.
  EXPECT_EQ(pack::workspace_end(0x4c65c6, 1, 2), 0x81cd02d8u);             // shipped
  EXPECT_EQ(pack::workspace_end(0x20, 0, 0), 0x81800020u + 32 + 8192 + 4 * (1846 + 768));   // end on 32
  // One byte past a multiple of 32 moves the BSS up to the next one, from 0x21 to 0x40. Here lc +
  // lp is 12, the largest shift.
  EXPECT_EQ(pack::workspace_end(0x21, 8, 4), 0x81800040u + 32 + 8192 + 4 * (1846 + (768u << 12)));
}

}  // namespace
