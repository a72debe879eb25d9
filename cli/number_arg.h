// How the host tools read numbers on their command lines, so that vpack
// and vsim take one spelling: decimal or 0x hex, read in full, and for
// sizes a K (KiB) or M (MiB) suffix. No octal: "010" is ten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

enum class Unit { Count, Size };   // Size also takes K and M

// The value `text` spells, or nothing when it is not a whole number in
// that spelling (empty, a sign, a fraction, trailing text) or does not fit
// in 64 bits. The range is the caller's to check.
std::optional<uint64_t> parse_number(const std::string& text, Unit unit);

}  // namespace cli
