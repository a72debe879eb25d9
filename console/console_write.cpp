// The console byte stream: the buffer's bytes, a carriage return after
// each line feed.
#include "console/console.h"

void console_write(int32_t /*context*/, const char* buf, int32_t count) {
  // The formatter closes every format with a lone NUL; it must not reach
  // the UART, not even as a status read.
  if (count == 1 && buf[0] == '\0') return;
  for (int32_t i = 0; i < count; i++) {
    // Sign-extended, as the board's signed char loads it; the UART sends
    // bits 0 to 7 only, so the wire byte is unchanged.
    const int32_t c = static_cast<int8_t>(buf[i]);
    uart_putc(c);
    if (c == '\n') uart_putc('\r');
  }
}
