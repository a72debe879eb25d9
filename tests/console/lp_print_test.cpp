// The formatter through console_printf, on the bytes that reach the wire.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "console/console.h"
#include "tests/console/table_bytes.h"
#include "tests/fakes/fake_cpu.h"
#include "tests/fakes/fake_uart.h"

namespace {

struct FormatRow {
  const char* call;
  std::string sent;
  bool fatal;
  // A plain function pointer is enough, since the lambdas capture nothing: the macro writes each
  // row's arguments into the body.
  void (*print)();
};

const FormatRow rows[] = {
#define ROW(sent, ...) {#__VA_ARGS__, bytes(sent), false, [] { console_printf(__VA_ARGS__); }},
#define FATAL(sent, ...) {#__VA_ARGS__, bytes(sent), true, [] { console_printf(__VA_ARGS__); }},
#include "tests/console/format_rows.inc"
#undef ROW
#undef FATAL
};

TEST(LpPrint, FormatTable) {
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.call);
    fake_uart::reset();
    if (row.fatal) {
      // The fake halt() throws, which unwinds out of console_printf; the UART log keeps what was
      // sent before the stop.
      EXPECT_THROW(row.print(), fake_cpu::Halted);
      EXPECT_EQ(fake_uart::wire(), with_carriage_returns(row.sent) + FATAL_MESSAGE);
    } else {
      EXPECT_NO_THROW(row.print());
      EXPECT_EQ(fake_uart::wire(), with_carriage_returns(row.sent));
      // An empty run and the closing call touch no register.
      if (row.sent.empty()) {
        EXPECT_TRUE(fake_uart::accesses().empty());
      }
    }
    // The reset at the top of the loop cleared this flag, so a failure belongs to the row named in
    // the trace.
    EXPECT_FALSE(fake_uart::stored_while_busy());
  }
}

}  // namespace
