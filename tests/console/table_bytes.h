// Helpers for the format table's expected bytes (format_rows.inc).
#pragma once

#include <stddef.h>

#include <string>

// A literal's bytes, embedded NULs included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}
inline std::string bytes(const std::string& s) { return s; }

// The bytes on the wire: console_write follows each line feed with a
// carriage return.
inline std::string with_carriage_returns(const std::string& sent) {
  std::string wire;
  for (char c : sent) {
    wire += c;
    if (c == '\n') wire += '\r';
  }
  return wire;
}

inline const std::string FATAL_MESSAGE = "fatal error in lp_Print!";
