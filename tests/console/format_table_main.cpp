// The format table on the board, driven by the entry stub with a0 as the
// row to run.
#include "tests/console/format_table.h"

#include "console/console.h"

static void row_end() {
  const char end = ROW_END;
  console_write(0, &end, 1);
}

void format_table_main(uint32_t row) {
  if (row == 0) {
#define ROW(sent, ...) \
  console_printf(__VA_ARGS__); \
  row_end();
#define FATAL(sent, ...)
#include "tests/console/format_rows.inc"
#undef ROW
#undef FATAL
    return;
  }

  uint32_t fatal_row = 0;
#define ROW(sent, ...)
#define FATAL(sent, ...) \
  if (++fatal_row == row) console_printf(__VA_ARGS__);
#include "tests/console/format_rows.inc"
#undef ROW
#undef FATAL
}
