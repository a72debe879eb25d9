#include "cli/number_arg.h"

namespace cli {

std::optional<uint64_t> parse_number(const std::string& text, Unit unit) {
  size_t i = 0;
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  size_t end = text.size();
  unsigned shift = 0;
  if (unit == Unit::Size && end > i) {
    const char s = text[end - 1];
    if (s == 'K' || s == 'k') shift = 10;
    if (s == 'M' || s == 'm') shift = 20;
    if (shift) end--;
  }
  if (i == end)
    return std::nullopt;
  uint64_t v = 0;
  for (; i < end; i++) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
    else return std::nullopt;
    if (v > (UINT64_MAX - digit) / base)
      return std::nullopt;
    v = v * base + digit;
  }
  if (v > UINT64_MAX >> shift)
    return std::nullopt;
  return v << shift;
}

}  // namespace cli
