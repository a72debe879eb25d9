// The format table on the board: the console as the cross build made it
// (o32: 32-bit long, signed char, its own variadic calls), booted in the
// simulator and compared byte for byte with the host's table.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/console/format_table.h"
#include "tests/console/table_bytes.h"

namespace {

struct TableRow {
  const char* call;
  std::string sent;
};

const std::vector<TableRow> normal_rows = {
#define ROW(sent, ...) {#__VA_ARGS__, bytes(sent)},
#define FATAL(sent, ...)
#include "tests/console/format_rows.inc"
#undef ROW
#undef FATAL
};

const std::vector<TableRow> fatal_rows = {
#define ROW(sent, ...)
#define FATAL(sent, ...) {#__VA_ARGS__, bytes(sent)},
#include "tests/console/format_rows.inc"
#undef ROW
#undef FATAL
};

// Boots the image with a0 = row; the UART keeps THRE clear for a few
// polls after every byte, so each wait is taken on the board too.
std::string boot(uint32_t row) {
  sim::Config cfg;
  cfg.a = {row, 0, 0, 0};
  cfg.uart_busy_default = 3;
  cfg.budget = 50'000'000;
  sim::Board board(cfg);
  board.load_raw_file(CONSOLE_TABLE_BIN);
  const sim::Result r = board.run();
  EXPECT_EQ(r.verdict, sim::Verdict::LoaderHalted) << sim::verdict_name(r.verdict) << " " << r.fault;
  EXPECT_TRUE(board.uart_faults().empty());
  return board.serial();
}

TEST(ConsoleOnBoard, NormalRows) {
  const std::string serial = boot(0);
  size_t pos = 0;
  for (const TableRow& row : normal_rows) {
    SCOPED_TRACE(row.call);
    const size_t end = serial.find(ROW_END, pos);
    ASSERT_NE(end, std::string::npos) << "the output stops early";
    EXPECT_EQ(serial.substr(pos, end - pos), with_carriage_returns(row.sent));
    pos = end + 1;
  }
  EXPECT_EQ(pos, serial.size()) << "bytes after the last row";
}

TEST(ConsoleOnBoard, FatalRows) {
  for (size_t k = 0; k < fatal_rows.size(); k++) {
    SCOPED_TRACE(fatal_rows[k].call);
    EXPECT_EQ(boot(static_cast<uint32_t>(k + 1)), with_carriage_returns(fatal_rows[k].sent) + FATAL_MESSAGE);
  }
}

}  // namespace
