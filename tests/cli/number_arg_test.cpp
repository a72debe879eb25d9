// The one spelling of numbers that vpack and vsim take.
#include "cli/number_arg.h"

#include <gtest/gtest.h>

namespace {

using cli::Unit;

struct Spelling {
  const char* text;
  Unit unit;
  // nullopt means that the spelling is refused; 0 is an accepted value like the others.
  std::optional<uint64_t> value;
};

// A suffix multiplies the number read in its own base, so 0x10K is 16 * 1024 = 16384. The limits
// are tried from both sides: 18446744073709551615 is 2^64 - 1 and is taken, one more is refused.
// 17592186044416M is 2^44 * 2^20 = 2^64, which would come out as 0 in 64 bits.
const Spelling spellings[] = {
    {"0", Unit::Count, 0},
    {"4096", Unit::Count, 4096},
    {"010", Unit::Count, 10},   // not octal
    {"0x2000000", Unit::Size, 32u << 20},
    {"0XfF", Unit::Count, 255},
    {"32M", Unit::Size, 32u << 20},
    {"32m", Unit::Size, 32u << 20},
    {"4K", Unit::Size, 4096},
    {"0x10K", Unit::Size, 16u << 10},
    {"18446744073709551615", Unit::Count, UINT64_MAX},
    {"16777215M", Unit::Size, uint64_t(16777215) << 20},
    {"32M", Unit::Count, std::nullopt},   // a count takes no suffix
    {"", Unit::Count, std::nullopt},
    {"M", Unit::Size, std::nullopt},
    {"0x", Unit::Count, std::nullopt},
    {"0xM", Unit::Size, std::nullopt},
    {"-1", Unit::Count, std::nullopt},
    {"+1", Unit::Count, std::nullopt},
    {" 1", Unit::Count, std::nullopt},
    {"1 ", Unit::Count, std::nullopt},
    {"1e20", Unit::Count, std::nullopt},
    {"1.5M", Unit::Size, std::nullopt},
    {"12abc", Unit::Count, std::nullopt},
    {"0x1g", Unit::Count, std::nullopt},
    {"32MB", Unit::Size, std::nullopt},
    {"18446744073709551616", Unit::Count, std::nullopt},
    {"0x10000000000000000", Unit::Count, std::nullopt},
    {"17592186044416M", Unit::Size, std::nullopt},   // 2^44 MiB wraps
};

// Two optionals are equal only if both are empty or both hold the same number, so a refusal cannot
// pass for a 0.
TEST(ParseNumber, Spellings) {
  for (const Spelling& s : spellings)
    EXPECT_EQ(cli::parse_number(s.text, s.unit), s.value) << "'" << s.text << "'";
}

}  // namespace
