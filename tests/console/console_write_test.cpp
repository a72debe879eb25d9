// console_write and uart_putc against the fake UART.
#include <gtest/gtest.h>

#include "console/console.h"
#include "tests/fakes/fake_uart.h"

using fake_uart::Access;

namespace {

constexpr uint32_t THRE = 0x20;

class ConsoleWrite : public ::testing::Test {
 protected:
  void SetUp() override { fake_uart::reset(); }
  void TearDown() override { EXPECT_FALSE(fake_uart::stored_while_busy()); }
};

struct WriteCase {
  std::string buf;
  int32_t count;
  std::string wire;
};

TEST_F(ConsoleWrite, ByteStream) {
  using namespace std::string_literals;
  const WriteCase cases[] = {
      {"done!\n", 6, "done!\n\r"},
      {"a\nb", 3, "a\n\rb"},
      {"\r\n", 2, "\r\n\r"},
      {"\n\r", 2, "\n\r\r"},
      {"\n\n", 2, "\n\r\n\r"},
      {"\n", 1, "\n\r"},
      {"A", 1, "A"},
      {"\0"s, 1, ""},
      {"\0A"s, 2, "\0A"s},
      {"A\0"s, 2, "A\0"s},
      {"\x80\x8a\xff", 3, "\x80\x8a\xff"},
      {"abc", 0, ""},
      {"abc", -1, ""},
      {"abc", INT32_MIN, ""},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.buf) + " count " + std::to_string(c.count));
    fake_uart::reset();
    console_write(0, c.buf.data(), c.count);
    EXPECT_EQ(fake_uart::wire(), c.wire);
    // Nothing to send touches no register at all, not even the status.
    if (c.wire.empty()) {
      EXPECT_TRUE(fake_uart::accesses().empty());
    }
  }
}

TEST_F(ConsoleWrite, StoresBytesSignExtended) {
  console_write(0, "\x80\x7f\n", 3);
  std::vector<uint32_t> stored;
  for (const Access& a : fake_uart::accesses())
    if (a.kind == Access::WRITE_THR) stored.push_back(a.value);
  EXPECT_EQ(stored, (std::vector<uint32_t>{0xffffff80, 0x7f, 0x0a, 0x0d}));
}

// Every status word without THRE keeps the wait going, whatever else it
// holds; after the store the wait starts again.
TEST_F(ConsoleWrite, StoresOnlyWhileThreReadsSet) {
  fake_uart::script_lsr({0x00, 0x40, 0x01, 0x9f, THRE,   // before 'A'
                         0x00, 0x40, 0x61,                // after 'A'
                         0xdf, 0x21,                      // before 'B'
                         0x1e, 0x20});                    // after 'B'
  console_write(0, "AB", 2);
  const std::vector<Access> expected = {
      {Access::READ_LSR, 0x00}, {Access::READ_LSR, 0x40}, {Access::READ_LSR, 0x01},
      {Access::READ_LSR, 0x9f}, {Access::READ_LSR, THRE}, {Access::WRITE_THR, 'A'},
      {Access::READ_LSR, 0x00}, {Access::READ_LSR, 0x40}, {Access::READ_LSR, 0x61},
      {Access::READ_LSR, 0xdf}, {Access::READ_LSR, 0x21}, {Access::WRITE_THR, 'B'},
      {Access::READ_LSR, 0x1e}, {Access::READ_LSR, 0x20},
  };
  EXPECT_EQ(fake_uart::accesses(), expected);
}

}  // namespace
