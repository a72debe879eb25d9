// The boot path's one way to print.
#include "console/console.h"

void console_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  lp_Print(fmt, args);
  va_end(args);
}
