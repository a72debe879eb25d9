// Number renderer: builds the field in place, least significant digit
// first, then puts it in order by reversing it where it stands.
#include "console/console.h"

static char digit_char(uint32_t d, int32_t upper_case) {
  if (d < 10) return static_cast<char>('0' + d);
  return static_cast<char>((upper_case ? 'A' : 'a') + (d - 10));
}

// Reverse positions 0 up to last, both included.
static void reverse(char* buf, int32_t last) {
  for (int32_t i = 0; i < last - i; i++) {
    const char t = buf[i];
    buf[i] = buf[last - i];
    buf[last - i] = t;
  }
}

int32_t format_number(char* buf, uint32_t value, uint32_t base, int32_t negative, int32_t width,
                      int32_t left_adjust, char pad_char, int32_t upper_case) {
  // The formatter only passes 2, 8, 10 and 16. Base 0 would divide by
  // zero and base 1 would never run out of digits: render those in
  // decimal, which keeps the field within the usual 33 characters.
  if (base < 2) base = 10;

  int32_t len = 0;
  for (;;) {
    buf[len++] = digit_char(value % base, upper_case);
    if (value < base) break;
    value /= base;
  }
  if (negative) buf[len++] = '-';

  const int32_t body_len = len;
  const int32_t field_len = width > body_len ? width : body_len;

  if (left_adjust) {
    for (int32_t i = body_len; i < field_len; i++) buf[i] = ' ';
    reverse(buf, body_len - 1);
  } else if (negative && pad_char == '0') {
    // The zeros go between the sign and the digits: the first one
    // replaces the sign, which moves to the far end before the reversal.
    for (int32_t i = body_len - 1; i < field_len - 1; i++) buf[i] = '0';
    buf[field_len - 1] = '-';
    reverse(buf, field_len - 1);
  } else {
    for (int32_t i = body_len; i < field_len; i++) buf[i] = pad_char;
    reverse(buf, field_len - 1);
  }
  return field_len;
}
