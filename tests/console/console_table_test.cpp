// The format table on the board: the console as the cross build made it
// (o32: 32-bit long, signed char, its own variadic calls), booted in the
// simulator and compared byte for byte with the host's table.
#include <gtest/gtest.h>

#include <limits.h>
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

// The UART keeps THRE clear for a few polls after every byte, so each
// wait is taken on the board too.
constexpr unsigned BUSY_POLLS = 3;

sim::Config row_config(uint32_t row) {
  sim::Config cfg;
  cfg.a = {row, 0, 0, 0};
  cfg.uart_busy_default = BUSY_POLLS;
  cfg.budget = 50'000'000;
  return cfg;
}

// Boots the image with a0 = row.
std::string boot(uint32_t row) {
  sim::Board board(row_config(row));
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

// A transmitter whose THRE never comes back after byte k: the wait after
// that store goes on for good and nothing more is stored, not even the
// carriage return behind a line feed.
TEST(ConsoleOnBoard, TransmitterThatNeverFreesUp) {
  std::string stream;
  for (const TableRow& row : normal_rows) stream += with_carriage_returns(row.sent) + ROW_END;
  const size_t line_feed = stream.find('\n');
  ASSERT_NE(line_feed, std::string::npos);
  for (size_t k : {size_t{1}, line_feed + 1, size_t{300}}) {
    SCOPED_TRACE("stuck after byte " + std::to_string(k));
    sim::Config cfg = row_config(0);
    cfg.uart_busy.assign(k - 1, BUSY_POLLS);
    cfg.uart_busy.push_back(UINT_MAX);   // far more polls than the budget allows
    cfg.budget = 40'000'000;
    sim::Board board(cfg);
    board.load_raw_file(CONSOLE_TABLE_BIN);
    const sim::Result r = board.run();
    EXPECT_EQ(r.verdict, sim::Verdict::BudgetUsed) << sim::verdict_name(r.verdict) << " " << r.fault;
    EXPECT_EQ(board.serial(), stream.substr(0, k));
    EXPECT_TRUE(board.uart_faults().empty());
  }
}

}  // namespace
