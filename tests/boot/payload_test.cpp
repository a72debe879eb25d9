// The payload cursor, the header read and the properties byte.
#include "boot/payload.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "boot/bss.h"
#include "boot/decode.h"
#include "tests/boot/test_support.h"

namespace {

// Byte 0 is the properties, 1 to 4 the dictionary size, 5 to 12 the unpacked size, low byte first.
// 0x6d is 109 = 1 + 9 * 2 + 45 * 2, so lc 1, lp 2, pb 2; d5 76 f1 00 is 0x00f176d5 = 15824597.
const Bytes SHIPPED_HEADER = {0x6d, 0x00, 0x00, 0x80, 0x00, 0xd5, 0x76,
                              0xf1, 0x00, 0x00, 0x00, 0x00, 0x00};


// For a refused byte, lc, lp and pb are not compared.
struct PropsCase {
  uint32_t props;
  bool accepted;
  uint32_t lc, lp, pb;
};

// The cases sit on the edges of the split: 8 to 9 carries from lc into lp, 44 to 45 from lp into
// pb, and 224 = 8 + 36 + 180 has all three at their largest.
TEST(PayloadProperties, AcceptedBelow225AndSplitIntoLcLpPb) {
  const PropsCase cases[] = {
      {0, true, 0, 0, 0},   {8, true, 8, 0, 0},    {9, true, 0, 1, 0},
      {44, true, 8, 4, 0},  {45, true, 0, 0, 1},   {93, true, 3, 0, 2},
      {109, true, 1, 2, 2}, {224, true, 8, 4, 4},  {225, false, 0, 0, 0},
      {255, false, 0, 0, 0},
  };
  for (const PropsCase& c : cases) {
    SCOPED_TRACE(c.props);
    EXPECT_EQ(props_accepted(c.props), c.accepted);
    if (!c.accepted) continue;
    // 99 is outside every field's range, so a field that split_props leaves unwritten fails the
    // comparison.
    decoder_state = DecoderState{99, 99, 99, nullptr};
    split_props(c.props);
    EXPECT_EQ(decoder_state.lc, c.lc);
    EXPECT_EQ(decoder_state.lp, c.lp);
    EXPECT_EQ(decoder_state.pb, c.pb);
  }
}

// 9 values of lc times 5 of lp times 5 of pb make 225. With each field in its range, rebuilding
// the byte from them proves the split is the only possible one.
TEST(PayloadProperties, EveryAcceptedByteIsOneCombination) {
  for (uint32_t props = 0; props < 256; props++) {
    ASSERT_EQ(props_accepted(props), props < 225) << props;
    if (props >= 225) continue;
    split_props(props);
    EXPECT_LE(decoder_state.lc, 8u);
    EXPECT_LE(decoder_state.lp, 4u);
    EXPECT_LE(decoder_state.pb, 4u);
    EXPECT_EQ(decoder_state.lc + 9 * decoder_state.lp + 45 * decoder_state.pb, props);
  }
}

// 0xd5 and 0xf1 have their top bit set, so reading them as signed chars would spoil the size: 0xd5
// would widen to 0xffffffd5.
TEST(PayloadHeader, ShippedBytesGiveKernelSizeWithoutSignExtension) {
  Bytes payload = SHIPPED_HEADER;
  payload.resize(200, 0x5a);
  GuardedInput in(payload);
  clear_bss();
  payload_setup(in.data(), in.data() + in.size());
  uint32_t props = 0;
  ASSERT_TRUE(read_header(&props));
  EXPECT_EQ(props, 0x6du);
  EXPECT_EQ(kernel_size, 15824597u);
  EXPECT_EQ(payload_pos, in.data() + 13);
  EXPECT_EQ(payload_left, 200u - 13);
  // Position plus bytes left must still meet the payload's end after the header is taken.
  EXPECT_EQ(payload_pos + payload_left, in.data() + in.size());
}

// The third case fixes the byte order: 01 02 03 04 gives 0x04030201, and the 0xff bytes above it
// neither change the value nor make the header fail.
TEST(PayloadHeader, SizeBytesAreUnsignedAndTheHighWordIsIgnored) {
  const struct {
    Bytes size_bytes;   // header bytes 5 to 12
    uint32_t kernel_size;
  } cases[] = {
      {{0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0}, 0x80808080},
      {{0xff, 0x00, 0xff, 0x00, 0, 0, 0, 0}, 0x00ff00ff},
      {{0x01, 0x02, 0x03, 0x04, 0xff, 0xff, 0xff, 0xff}, 0x04030201},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0xffffffff},
  };
  for (const auto& c : cases) {
    Bytes payload(13, 0);
    payload[0] = 0x5d;
    std::copy(c.size_bytes.begin(), c.size_bytes.end(), payload.begin() + 5);
    GuardedInput in(payload);
    clear_bss();
    payload_setup(in.data(), in.data() + in.size());
    uint32_t props = 0;
    ASSERT_TRUE(read_header(&props));
    EXPECT_EQ(kernel_size, c.kernel_size);
    // The payload is just the 13 header bytes, so a successful read leaves nothing.
    EXPECT_EQ(payload_left, 0u);
  }
}

// Zero, 4096, all ones and a value with the top bit set go into bytes 1 to 4; the properties, size
// and cursor must come out the same for each.
TEST(PayloadHeader, DictionarySizeBytesHaveNoEffect) {
  const Bytes dictionaries[] = {{0, 0, 0, 0}, {0, 0x10, 0, 0}, {0xff, 0xff, 0xff, 0xff},
                                {0x80, 0x00, 0x00, 0x80}};
  for (const Bytes& dict : dictionaries) {
    Bytes payload = SHIPPED_HEADER;
    std::copy(dict.begin(), dict.end(), payload.begin() + 1);
    payload.resize(40, 0);
    GuardedInput in(payload);
    clear_bss();
    payload_setup(in.data(), in.data() + in.size());
    uint32_t props = 0;
    ASSERT_TRUE(read_header(&props));
    split_props(props);
    EXPECT_EQ(decoder_state.lc, 1u);
    EXPECT_EQ(decoder_state.lp, 2u);
    EXPECT_EQ(decoder_state.pb, 2u);
    EXPECT_EQ(kernel_size, 15824597u);
    EXPECT_EQ(payload_pos, in.data() + 13);
    EXPECT_EQ(payload_left, 40u - 13);
  }
}

TEST(PayloadCursor, AfterNReadsStandsNBytesOn) {
  Bytes payload;
  // Runs from 255 down to 2 in steps of 11, so no value repeats and a skipped or doubled read
  // shows. The first twelve are 0x80 or above, which tests the sign.
  for (int i = 0; i < 24; i++) payload.push_back(static_cast<uint8_t>(0xff - 11 * i));
  GuardedInput in(payload);
  clear_bss();
  payload_setup(in.data(), in.data() + in.size());
  EXPECT_EQ(payload_pos, in.data());
  EXPECT_EQ(payload_left, 24u);
  for (uint32_t n = 1; n <= 24; n++) {
    EXPECT_EQ(payload_read_byte(), payload[n - 1]) << n;   // 0 to 255, never sign-extended
    EXPECT_EQ(payload_pos, in.data() + n);
    EXPECT_EQ(payload_left, 24 - n);
  }
}

// A payload shorter than the header: nothing is read, kernel_size stays 0,
// and the decode step refuses it before reading or writing anything.
TEST(PayloadHeader, ShortPayloadReadsNothingAndTheDecodeRefusesIt) {
  // Length 13 is included as the counterpart: one byte more than the longest refused payload, and
  // the header reads whole.
  for (size_t length = 0; length <= 13; length++) {
    SCOPED_TRACE(length);
    Bytes payload(SHIPPED_HEADER.begin(), SHIPPED_HEADER.begin() + length);
    GuardedInput in(payload);
    clear_bss();
    payload_setup(in.data(), in.data() + in.size());
    // Larger than any byte, so a properties byte stored despite the failure would show.
    uint32_t props = 0x1234;
    const bool whole = read_header(&props);
    if (length == 13) {
      EXPECT_TRUE(whole);
      EXPECT_EQ(kernel_size, 15824597u);
      continue;
    }
    EXPECT_FALSE(whole);
    EXPECT_EQ(props, 0x1234u);
    EXPECT_EQ(payload_pos, in.data());
    EXPECT_EQ(payload_left, length);
    EXPECT_EQ(kernel_size, 0u);

    // Both buffers are filled with a pattern and compared in full after the refusal, so a stray
    // write of any other value is caught wherever it lands.
    Guarded<uint8_t> out(64, 0xa5);
    Guarded<uint32_t> workspace(workspace_words(0, 0), 0xdeadbeef);
    EXPECT_EQ(kernel_decompress(out.data(), workspace.data()), LZMA_RESULT_DATA_ERROR);
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 0xa5);
    for (size_t i = 0; i < workspace.size(); i++) ASSERT_EQ(workspace[i], 0xdeadbeefu);
  }
}

}  // namespace
