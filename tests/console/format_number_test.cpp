// format_number in a sentinel-filled buffer: the field and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

// value is the magnitude and the sign comes from negative alone: 0x80000000 with negative set
// reads -2147483648, and 0 reads -0. The flags count as set when nonzero, which the rows with 7, 9
// and 5 check.
struct NumberCase {
  uint32_t value;
  uint32_t base;
  int32_t negative;
  int32_t width;
  int32_t left_adjust;
  char pad_char;
  int32_t upper_case;
  std::string field;   // the result is its length
};

// No expected field contains this character, so a position left unwritten inside a field shows up
// as well.
constexpr char SENTINEL = '\x5a';
// The longest field has 256 characters, which leaves 44 sentinels behind it to reveal an overrun.
constexpr size_t BUF_LEN = 300;

std::string zeros_then(size_t n, const std::string& tail) { return std::string(n, '0') + tail; }

// The width is a minimum that includes the sign: -42 padded with zeros is -042 at width 4 and
// stays -42 at width 2. Zeros go between sign and digits, blanks before the sign. Left adjustment
// fills with blanks on the right even if the pad character is 0.
const NumberCase cases[] = {
    {0, 10, 0, 0, 0, ' ', 0, "0"},
    {0, 16, 0, 4, 0, '0', 0, "0000"},
    {123, 10, 0, 2, 0, ' ', 0, "123"},
    {42, 10, 0, -5, 0, ' ', 0, "42"},
    {42, 10, 0, INT32_MIN, 0, ' ', 0, "42"},
    {42, 10, 0, 6, 0, ' ', 0, "    42"},
    {42, 10, 0, 6, 0, '0', 0, "000042"},
    {42, 10, 1, 6, 0, '0', 0, "-00042"},
    {42, 10, 1, 4, 0, '0', 0, "-042"},
    {42, 10, 1, 3, 0, '0', 0, "-42"},
    {42, 10, 1, 2, 0, '0', 0, "-42"},
    {42, 10, 1, 6, 0, ' ', 0, "   -42"},
    {42, 10, 1, 6, 1, '0', 0, "-42   "},
    {42, 10, 0, 6, 1, '0', 0, "42    "},
    {42, 10, 0, 6, 0, '*', 0, "****42"},
    {0xabc, 16, 0, 0, 0, ' ', 0, "abc"},
    {0xabc, 16, 0, 0, 0, ' ', 1, "ABC"},
    {0xabc, 16, 0, 0, 0, ' ', 5, "ABC"},
    {0x2a, 16, 0, 8, 0, '0', 0, "0000002a"},
    {0x80060000, 16, 0, 8, 0, '0', 0, "80060000"},
    {0xffffffff, 2, 0, 0, 0, ' ', 0, std::string(32, '1')},
    {511, 8, 0, 0, 0, ' ', 0, "777"},
    {0xffffffff, 10, 0, 0, 0, ' ', 0, "4294967295"},
    {0xffffffff, 16, 0, 0, 0, ' ', 0, "ffffffff"},
    {0x80000000, 10, 1, 0, 0, ' ', 0, "-2147483648"},
    {0, 10, 1, 0, 0, ' ', 0, "-0"},
    {3, 10, 7, 0, 0, ' ', 0, "-3"},
    {1, 10, 0, 256, 0, '0', 0, zeros_then(255, "1")},
    {1, 10, 1, 256, 0, '0', 0, "-" + zeros_then(254, "1")},
    {1, 10, 0, 256, 9, '0', 0, "1" + std::string(255, ' ')},
    // Bases the formatter never passes render in decimal: no division by
    // zero, no endless run of digits.
    {1234, 0, 0, 0, 0, ' ', 0, "1234"},
    {1234, 1, 1, 6, 0, '0', 0, "-01234"},
    {0xffffffff, 1, 0, 0, 0, ' ', 0, "4294967295"},
};

TEST(FormatNumber, Table) {
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value) + " base " + std::to_string(c.base) + " width " +
                 std::to_string(c.width) + " -> '" + c.field + "'");
    std::string buf(BUF_LEN, SENTINEL);
    const int32_t len = format_number(buf.data(), c.value, c.base, c.negative, c.width,
                                      c.left_adjust, c.pad_char, c.upper_case);
    // This must stop the test on a mismatch, because the checks below use len as an offset and in
    // BUF_LEN - len.
    ASSERT_EQ(len, static_cast<int32_t>(c.field.size()));
    EXPECT_EQ(buf.substr(0, len), c.field);
    // No terminator, nothing past the field.
    EXPECT_EQ(buf.substr(len), std::string(BUF_LEN - len, SENTINEL));
  }
}

}  // namespace
