// The decode adapter over the LZMA SDK decoder: stop conditions, data
// errors, guard regions around input, output and workspace.
#include "boot/decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "boot/bss.h"
#include "boot/layout.h"
#include "boot/payload.h"
#include "tests/boot/lzma_craft.h"
#include "tests/boot/test_support.h"

namespace {

constexpr int OK = LZMA_RESULT_OK;
constexpr int DATA_ERROR = LZMA_RESULT_DATA_ERROR;
constexpr long ANY = -1;           // any prefix of the kernel / any count
constexpr long OUT_SIZE = -2;      // exactly the output size

// A stream and what its whole decode writes.
struct Stream {
  unsigned lc, lp, pb;
  Bytes bytes;
  Bytes kernel;
};

Stream crafted(LzmaCraft& c, unsigned lc, unsigned lp, unsigned pb) {
  Stream s{lc, lp, pb, {}, {}};
  s.kernel = c.output();
  s.bytes = c.finish();
  return s;
}

Bytes cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The SDK encoder's stream of a kernel-like image, no end marker, with
// the shipped properties.
const Stream& good() {
  static const Stream s = [] {
    Stream g{1, 2, 2, {}, kernel_like(32768, 1)};
    g.bytes = sdk_encode(g.kernel, 1, 2, 2, false);
    return g;
  }();
  return s;
}

// Literals, matches and a one-byte repeat, then the end marker.
constexpr uint32_t MATCH_START = 15;   // a 20-byte match starts here
const Stream& with_marker() {
  static const Stream s = [] {
    LzmaCraft c(3, 0, 2);
    c.literals("Veltane kernel ");
    c.match(7, 20);
    c.literal('!');
    c.short_rep();
    c.match(3, 5);
    c.literals("loader");
    c.match(30, 40);
    c.end_marker();
    return crafted(c, 3, 0, 2);
  }();
  return s;
}

// No end marker, and the last bit leaves the range below 2^24, so the
// final normalisation needs the stream's last byte.
const Stream& final_normalising() {
  static const Stream s = [] {
    LzmaCraft c(0, 1, 1);
    c.literals("final ");
    const Bytes more = kernel_like(4096, 7);
    for (size_t i = 0; !c.last_bit_normalised(); i++) c.literal(more.at(i));
    return crafted(c, 0, 1, 1);
  }();
  return s;
}

Stream first_symbol_match(uint32_t distance) {
  LzmaCraft c(3, 0, 2);
  c.match(distance, 5);
  return crafted(c, 3, 0, 2);
}

Stream first_symbol_short_rep() {
  LzmaCraft c(3, 0, 2);
  c.short_rep();
  return crafted(c, 3, 0, 2);
}

Stream first_symbol_long_rep(unsigned index) {
  LzmaCraft c(3, 0, 2);
  c.long_rep(index, 5);
  return crafted(c, 3, 0, 2);
}

// Each kind of repeat, from each of the four distances, after enough bytes.
const Stream& with_long_reps() {
  static const Stream s = [] {
    LzmaCraft c(3, 0, 2);
    c.literals("0123456789abcdef");
    for (uint32_t d : {3u, 5u, 7u, 11u}) c.match(d, 2);
    for (unsigned index : {0u, 3u, 1u, 2u, 2u, 0u}) c.long_rep(index, 6);
    c.long_rep(1, 273);
    c.short_rep();
    c.end_marker();
    return crafted(c, 3, 0, 2);
  }();
  return s;
}

const Stream& only_marker() {
  static const Stream s = [] {
    LzmaCraft c(3, 0, 2);
    c.end_marker();
    return crafted(c, 3, 0, 2);
  }();
  return s;
}

// `before` literals, then a match of distance d and length 10.
Stream match_after(uint32_t d, uint32_t before) {
  LzmaCraft c(3, 0, 2);
  c.literals(kernel_like(before, d));
  c.match(d, 10);
  return crafted(c, 3, 0, 2);   // too early, the match adds nothing to the kernel
}

const uint32_t DISTANCES[] = {1, 2, 5, 37, 200, 5000};   // each distance coding path

struct Variant {
  Bytes input;
  uint32_t out_size;
};

struct DecodeCase {
  std::string name;
  Stream stream;   // properties and the kernel (bytes unused here)
  std::vector<Variant> variants;
  int result;
  long written;    // count of bytes written, ANY or OUT_SIZE
  long in_used;    // on success: input bytes taken, or ANY
};

std::vector<DecodeCase> decode_cases() {
  std::vector<DecodeCase> cases;
  const Stream& g = good();
  const uint32_t kernel = static_cast<uint32_t>(g.kernel.size());
  const long length = static_cast<long>(g.bytes.size());
  const Stream& m = with_marker();
  const uint32_t n = static_cast<uint32_t>(m.kernel.size());
  const Bytes garbage = kernel_like(64, 99);

  cases.push_back({"GoodStreamGivesTheKernel", g, {{g.bytes, kernel}}, OK, kernel, length});
  cases.push_back({"TrailingGarbageIgnored", g, {{g.bytes + garbage, kernel}}, OK, kernel, length});
  cases.push_back({"TrailingGarbageAfterEndMarkerIgnored", m,
                   {{m.bytes + garbage, n + 50}}, OK, n, static_cast<long>(m.bytes.size())});
  {
    DecodeCase c{"FirstByteHasNoEffect", g, {}, OK, kernel, length};
    for (int v = 1; v < 256; v++) {
      Bytes b = g.bytes;
      b[0] = static_cast<uint8_t>(v);
      c.variants.push_back({b, kernel});
    }
    cases.push_back(c);
  }
  {
    DecodeCase c{"CutShortAtEachOfItsLastBytes", g, {}, DATA_ERROR, ANY, ANY};
    for (size_t k = 1; k <= 40; k++) c.variants.push_back({cut(g.bytes, g.bytes.size() - k), kernel});
    cases.push_back(c);
  }
  {
    // Room behind the kernel: the decode needs the end marker to stop.
    DecodeCase c{"CraftedCutShortAtEveryByte", m, {}, DATA_ERROR, ANY, ANY};
    for (size_t k = 0; k < m.bytes.size(); k++) c.variants.push_back({cut(m.bytes, k), n + 10});
    cases.push_back(c);
  }
  {
    const Stream& r = with_long_reps();
    const uint32_t size = static_cast<uint32_t>(r.kernel.size());
    cases.push_back({"LongRepeatsFromEachDistance", r, {{r.bytes, size + 10}}, OK, size, ANY});
  }
  cases.push_back({"EndMarkerBeforeKernelSize", m, {{m.bytes, n + 100}}, OK, n, ANY});
  cases.push_back({"EndMarkerAtKernelSize", m, {{m.bytes, n}}, OK, n, ANY});
  cases.push_back({"KernelSizeBelowN", m,
                   {{m.bytes, 1}, {m.bytes, MATCH_START}, {m.bytes, MATCH_START + 9},
                    {m.bytes, n - 1}},
                   OK, OUT_SIZE, ANY});
  cases.push_back({"KernelSizeZeroReadsFiveBytes", m, {{cut(m.bytes, 5), 0}, {m.bytes, 0}}, OK, 0, 5});
  cases.push_back({"KernelSizeZeroWithFourBytes", m, {{cut(m.bytes, 4), 0}}, DATA_ERROR, 0, ANY});
  {
    DecodeCase c{"FewerThanFiveBytes", m, {}, DATA_ERROR, 0, ANY};
    for (size_t k = 0; k < 5; k++) c.variants.push_back({cut(m.bytes, k), n});
    cases.push_back(c);
  }
  {
    const Stream& f = final_normalising();
    const uint32_t size = static_cast<uint32_t>(f.kernel.size());
    const Bytes short_by_one = cut(f.bytes, f.bytes.size() - 1);
    cases.push_back({"FinalNormalisationWithoutItsByte", f, {{short_by_one, size}}, DATA_ERROR, ANY, ANY});
    DecodeCase c{"FinalNormalisationWithOneMoreByteOfAnyValue", f, {}, OK, size, ANY};
    for (int v = 0; v < 256; v++) c.variants.push_back({short_by_one + Bytes{static_cast<uint8_t>(v)}, size});
    cases.push_back(c);
  }
  for (uint32_t d : {1u, 300u}) {
    const Stream s = first_symbol_match(d);
    cases.push_back({"FirstSymbolMatchDistance" + std::to_string(d), s,
                     {{s.bytes + Bytes(32, 0), 100}}, DATA_ERROR, 0, ANY});
  }
  {
    const Stream s = first_symbol_short_rep();
    cases.push_back({"FirstSymbolOneByteRepeat", s, {{s.bytes + Bytes(32, 0), 100}}, DATA_ERROR, 0, ANY});
  }
  for (unsigned index = 0; index < 4; index++) {
    const Stream s = first_symbol_long_rep(index);
    cases.push_back({"FirstSymbolLongRep" + std::to_string(index), s,
                     {{s.bytes + Bytes(32, 0), 100}}, DATA_ERROR, 0, ANY});
  }
  {
    const Stream& e = only_marker();
    const Bytes sdk = sdk_encode({}, 3, 0, 2, true);
    cases.push_back({"OnlyTheEndMarker", e,
                     {{e.bytes, 1}, {e.bytes, 5000}, {sdk, 1}, {sdk, 5000}}, OK, 0, ANY});
  }
  for (uint32_t d : DISTANCES) {
    const Stream fine = match_after(d, d);
    cases.push_back({"MatchOfDistance" + std::to_string(d) + "AfterExactlyD", fine,
                     {{fine.bytes, d + 10}}, OK, d + 10, ANY});
    const Stream early = match_after(d, d - 1);
    cases.push_back({"MatchOfDistance" + std::to_string(d) + "AfterDMinus1", early,
                     {{early.bytes + Bytes(32, 0), d + 9}}, DATA_ERROR, d - 1, ANY});
  }
  {
    // The last byte only feeds the code left after the end marker: one more
    // leaves a non-zero code, which the SDK alone refuses.
    Bytes b = m.bytes;
    b.back() = static_cast<uint8_t>(b.back() + 1);
    cases.push_back({"EndMarkerWithNonZeroCode", m, {{b, n + 10}}, OK, n, ANY});
  }
  return cases;
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Each variant runs twice, the output filled with two canaries: a byte the
// decoder wrote is the same in both runs, a byte it left keeps its canary.
TEST_P(Decode, Case) {
  const DecodeCase& c = GetParam();
  const Stream& s = c.stream;
  for (size_t v = 0; v < c.variants.size(); v++) {
    const Variant& var = c.variants[v];
    SCOPED_TRACE("variant " + std::to_string(v) + ", " + std::to_string(var.input.size()) +
                 " input bytes, output size " + std::to_string(var.out_size));
    GuardedInput in(var.input);
    const uint8_t canary[2] = {0x55, 0xaa};
    Bytes seen[2];
    uint32_t in_used[2], out_done[2];
    for (int run = 0; run < 2; run++) {
      Guarded<uint8_t> out(var.out_size, canary[run]);
      Guarded<uint32_t> workspace(workspace_words(s.lc, s.lp), 0xdeadbeef);
      DecoderState state{s.lc, s.lp, s.pb, workspace.data()};
      ASSERT_EQ(lzma_decode(&state, in.data(), in.size(), &in_used[run], out.data(), var.out_size,
                            &out_done[run]),
                c.result);
      ASSERT_TRUE(out.guards_intact()) << "write outside the output";
      ASSERT_TRUE(workspace.guards_intact()) << "write outside the workspace";
      seen[run].assign(out.data(), out.data() + var.out_size);
    }
    size_t written = 0;
    while (written < var.out_size && seen[0][written] == seen[1][written]) written++;
    for (size_t i = written; i < var.out_size; i++)
      ASSERT_TRUE(seen[0][i] == canary[0] && seen[1][i] == canary[1]) << "write after a gap at " << i;
    ASSERT_LE(written, s.kernel.size());
    EXPECT_TRUE(std::equal(seen[0].begin(), seen[0].begin() + written, s.kernel.begin()))
        << "not a prefix of the kernel";
    if (c.written == OUT_SIZE) {
      EXPECT_EQ(written, var.out_size);
    } else if (c.written != ANY) {
      EXPECT_EQ(written, static_cast<size_t>(c.written));
    }
    if (c.result == OK) {
      EXPECT_EQ(out_done[0], written);
      if (c.in_used != ANY) {
        EXPECT_EQ(in_used[0], static_cast<uint32_t>(c.in_used));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Decode, ::testing::ValuesIn(decode_cases()),
                         [](const auto& info) { return info.param.name; });

// The crafted streams mean what the crafting says: liblzma reads them back
// to the same bytes.
TEST(CraftedStreams, ReadTheSameWithLiblzma) {
  std::vector<std::pair<Stream, bool>> streams = {
      {with_marker(), true}, {only_marker(), true}, {final_normalising(), false},
      {with_long_reps(), true}};
  for (uint32_t d : DISTANCES) streams.push_back({match_after(d, d), false});
  for (const auto& [s, marker] : streams) {
    Bytes out;
    EXPECT_TRUE(liblzma_decode(s.bytes, s.lc, s.lp, s.pb, marker ? UINT64_MAX : s.kernel.size(), &out));
    EXPECT_EQ(out, s.kernel);
  }
}

// What the adapter accepts above, the SDK's own one-call decoder refuses.
TEST(CraftedStreams, SdkAloneRefusesWhatTheAdapterAccepts) {
  const Stream& g = good();
  const uint32_t dict = 1u << 20;
  ASSERT_EQ(sdk_decode_unadapted(g.bytes, 1, 2, 2, dict, g.kernel.size()), 0);
  Bytes first = g.bytes;
  first[0] = 1;
  EXPECT_EQ(sdk_decode_unadapted(first, 1, 2, 2, dict, g.kernel.size()), 1 /* SZ_ERROR_DATA */);

  const Stream& m = with_marker();
  ASSERT_EQ(sdk_decode_unadapted(m.bytes, 3, 0, 2, dict, 1000), 0);
  Bytes nonzero_code = m.bytes;
  nonzero_code.back() = static_cast<uint8_t>(nonzero_code.back() + 1);
  EXPECT_EQ(sdk_decode_unadapted(nonzero_code, 3, 0, 2, dict, 1000), 1 /* SZ_ERROR_DATA */);
}

struct WorkspaceCase {
  unsigned lc, lp, pb;
  uint32_t words;
};

// Exactly 1846 + 768 x 2^(lc + lp) words: all of them hold probabilities
// after a decode, and the guard words on either side are untouched.
TEST(Workspace, UsesExactlyItsWords) {
  const WorkspaceCase cases[] = {{0, 0, 0, 2614}, {3, 0, 2, 7990}, {1, 2, 2, 7990}, {0, 3, 4, 7990}};
  const Bytes kernel = kernel_like(8192, 3);
  for (const WorkspaceCase& c : cases) {
    SCOPED_TRACE(c.lc * 10 + c.lp);
    ASSERT_EQ(workspace_words(c.lc, c.lp), c.words);
    const Bytes stream = sdk_encode(kernel, c.lc, c.lp, c.pb, false);
    GuardedInput in(stream);
    Guarded<uint32_t> workspace(c.words, 0xdeadbeef);
    Bytes out(kernel.size());
    DecoderState state{c.lc, c.lp, c.pb, workspace.data()};
    uint32_t in_used, out_done;
    ASSERT_EQ(lzma_decode(&state, in.data(), in.size(), &in_used, out.data(), out.size(), &out_done), OK);
    EXPECT_EQ(out, kernel);
    EXPECT_TRUE(workspace.guards_intact());
    for (uint32_t i = 0; i < c.words; i++) ASSERT_LT(workspace[i], 2048u) << "word " << i << " unused";
  }
}

TEST(Workspace, LargestCaseDecodes) {
  ASSERT_EQ(workspace_words(8, 4), 3147574u);
  const Bytes kernel = kernel_like(16384, 4);
  const Bytes stream = sdk_encode(kernel, 8, 4, 0, true);
  GuardedInput in(stream);
  Guarded<uint32_t> workspace(3147574, 0xdeadbeef);
  Guarded<uint8_t> out(kernel.size() + 7, 0x55);
  DecoderState state{8, 4, 0, workspace.data()};
  uint32_t in_used, out_done;
  ASSERT_EQ(lzma_decode(&state, in.data(), in.size(), &in_used, out.data(), out.size(), &out_done), OK);
  EXPECT_EQ(out_done, kernel.size());
  EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), out.data()));
  EXPECT_TRUE(workspace.guards_intact());
  EXPECT_TRUE(out.guards_intact());
}

// --- The boot flow's decode step, from the payload cursor.

Bytes payload(const Bytes& stream, uint32_t props, uint32_t dict, uint64_t size) {
  Bytes p = {static_cast<uint8_t>(props)};
  for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>(dict >> (8 * i)));
  for (int i = 0; i < 8; i++) p.push_back(static_cast<uint8_t>(size >> (8 * i)));
  return p + stream;
}

// The header's dictionary size plays no part, also when the stream's
// distances exceed it (the SDK alone refuses that).
TEST(KernelDecompress, DecodesFromTheCursorWhateverTheDictionarySize) {
  const Bytes kernel = kernel_like(131072, 5);
  const Bytes stream = sdk_encode(kernel, 1, 2, 2, false, 1u << 20);
  ASSERT_EQ(sdk_decode_unadapted(stream, 1, 2, 2, 4096, kernel.size()), 1 /* SZ_ERROR_DATA */);

  for (uint32_t dict : {0x1000u, 0u, 0x00800000u, 0xffffffffu}) {
    SCOPED_TRACE(dict);
    GuardedInput in(payload(stream, 0x6d, dict, kernel.size()));
    payload_setup(in.data(), in.data() + in.size());
    kernel_size = 0;
    uint32_t props;
    ASSERT_TRUE(read_header(&props));
    ASSERT_TRUE(props_accepted(props));
    split_props(props);

    Guarded<uint8_t> out(kernel.size(), 0x55);
    Guarded<uint32_t> workspace(workspace_words(1, 2), 0xdeadbeef);
    ASSERT_EQ(kernel_decompress(out.data(), workspace.data()), OK);
    EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), out.data()));
    EXPECT_TRUE(out.guards_intact());
    EXPECT_TRUE(workspace.guards_intact());
    EXPECT_EQ(decoder_state.probs, workspace.data());
    EXPECT_EQ(payload_pos, in.data() + 13);   // the decode leaves the cursor
    EXPECT_EQ(payload_left, in.size() - 13);
  }
}

// Sizes outside 1 to 0x17a0000 are refused before anything is read: the
// cursor points at an inaccessible page.
TEST(KernelDecompress, RefusesSizesOutsideTheKernelRegion) {
  GuardedInput nothing(Bytes{});
  for (uint32_t size : {0u, MAX_KERNEL_SIZE + 1, 0xffffffffu}) {
    SCOPED_TRACE(size);
    payload_pos = nothing.data();
    payload_left = 100;
    kernel_size = size;
    decoder_state = DecoderState{1, 2, 2, nullptr};
    Guarded<uint8_t> out(64, 0x55);
    Guarded<uint32_t> workspace(workspace_words(1, 2), 0xdeadbeef);
    EXPECT_EQ(kernel_decompress(out.data(), workspace.data()), DATA_ERROR);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 0x55);
    for (size_t i = 0; i < workspace.size(); i++) ASSERT_EQ(workspace[i], 0xdeadbeefu);
  }
}

TEST(KernelDecompress, AcceptsTheLargestSize) {
  GuardedInput in(only_marker().bytes);
  payload_pos = in.data();
  payload_left = in.size();
  kernel_size = MAX_KERNEL_SIZE;
  decoder_state = DecoderState{3, 0, 2, nullptr};
  Guarded<uint8_t> out(MAX_KERNEL_SIZE, 0x55);
  Guarded<uint32_t> workspace(workspace_words(3, 0), 0xdeadbeef);
  EXPECT_EQ(kernel_decompress(out.data(), workspace.data()), OK);
  EXPECT_TRUE(out.guards_intact());
  EXPECT_EQ(out[0], 0x55);
}

}  // namespace
