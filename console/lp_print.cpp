// The formatter. Literal runs go from the format straight to the console;
// each conversion is rendered into a buffer on this call's stack.
#include "console/console.h"
#include "console/console_texts.h"
#include "platform/cpu.h"

// Over-long runs and conversions are refused before anything of them is
// sent or rendered, so no count above PRINT_BUF_SIZE ever leaves here.
[[noreturn]] static void fatal_stop() {
  console_write(0, msg_fatal, sizeof(msg_fatal) - 1);
  halt();
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The conversion character's base, or 0 when it is no numeric conversion.
static uint32_t numeric_base(char conv) {
  switch (conv) {
    case 'b': return 2;
    case 'o': case 'O': return 8;
    case 'u': case 'U': case 'd': case 'D': return 10;
    case 'x': case 'X': return 16;
    default: return 0;
  }
}

void lp_Print(const char* fmt, va_list args) {
  char buf[PRINT_BUF_SIZE];
  const char* p = fmt;

  for (;;) {
    const char* run = p;
    while (*p != '%' && *p != '\0') p++;
    const int32_t run_len = static_cast<int32_t>(p - run);
    if (run_len > PRINT_BUF_SIZE) fatal_stop();
    console_write(0, run, run_len);
    if (*p == '\0') {
      console_write(0, msg_empty, 1);
      return;
    }

    // Flags, width and precision: each at most once, in this order only.
    p++;
    if (*p == 'l') p++;   // every argument is one 32-bit word
    int32_t left_adjust = 0;
    if (*p == '-') {
      left_adjust = 1;
      p++;
    }
    char pad_char = ' ';
    if (*p == '0') {
      pad_char = '0';
      p++;
    }
    int32_t width = 0;
    while (is_digit(*p)) {
      // Past PRINT_BUF_SIZE the width need only stay too large; growing
      // no further keeps it from wrapping round to a small value.
      if (width <= PRINT_BUF_SIZE) width = width * 10 + (*p - '0');
      p++;
    }
    if (*p == '.') {   // precision: skipped, it has no effect
      p++;
      while (is_digit(*p)) p++;
    }

    const char conv = *p;
    if (conv == '\0') continue;   // a '%' cut off by the format's end prints nothing
    p++;

    const uint32_t base = numeric_base(conv);
    if (base != 0) {
      uint32_t value = va_arg(args, uint32_t);
      int32_t negative = 0;
      if ((conv == 'd' || conv == 'D') && static_cast<int32_t>(value) < 0) {
        negative = 1;
        value = 0u - value;
      }
      // The body has at most 33 characters: only the width can overflow.
      if (width > PRINT_BUF_SIZE) fatal_stop();
      const int32_t len =
          format_number(buf, value, base, negative, width, left_adjust, pad_char, conv == 'X');
      console_write(0, buf, len);
    } else if (conv == 'c') {
      const char c = static_cast<char>(va_arg(args, uint32_t));
      const int32_t field_len = width != 0 ? width : 1;
      if (field_len > PRINT_BUF_SIZE) fatal_stop();
      const int32_t at = left_adjust ? 0 : field_len - 1;
      for (int32_t i = 0; i < field_len; i++) buf[i] = ' ';
      buf[at] = c;
      console_write(0, buf, field_len);
    } else if (conv == 's') {
      const char* s = va_arg(args, const char*);
      // Beyond PRINT_BUF_SIZE characters the string is refused anyway.
      int32_t len = 0;
      while (len <= PRINT_BUF_SIZE && s[len] != '\0') len++;
      const int32_t field_len = width > len ? width : len;
      if (field_len > PRINT_BUF_SIZE) fatal_stop();
      const int32_t at = left_adjust ? 0 : field_len - len;
      for (int32_t i = 0; i < field_len; i++) buf[i] = ' ';
      for (int32_t i = 0; i < len; i++) buf[at + i] = s[i];
      console_write(0, buf, field_len);
    } else {
      console_write(0, p - 1, 1);   // prints itself; flags and width have no effect
    }
  }
}
