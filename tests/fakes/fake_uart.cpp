#include "tests/fakes/fake_uart.h"

#include <deque>

#include "console/uart.h"

namespace fake_uart {
namespace {
std::vector<Access> log;
std::deque<uint32_t> script;
bool may_store = false;   // an LSR read showed THRE since the last store
bool busy_store = false;
}  // namespace

void reset() {
  log.clear();
  script.clear();
  may_store = false;
  busy_store = false;
}

void script_lsr(const std::vector<uint32_t>& words) { script.assign(words.begin(), words.end()); }

const std::vector<Access>& accesses() { return log; }

std::string wire() {
  std::string bytes;
  for (const Access& a : log)
    if (a.kind == Access::WRITE_THR) bytes += static_cast<char>(a.value & 0xff);
  return bytes;
}

bool stored_while_busy() { return busy_store; }

}  // namespace fake_uart

using fake_uart::Access;

uint32_t uart_read_lsr() {
  uint32_t lsr = fake_uart::IDLE_LSR;
  if (!fake_uart::script.empty()) {
    lsr = fake_uart::script.front();
    fake_uart::script.pop_front();
  }
  fake_uart::log.push_back({Access::READ_LSR, lsr});
  fake_uart::may_store = (lsr & UART_LSR_THRE) != 0;
  return lsr;
}

void uart_write_thr(uint32_t value) {
  fake_uart::log.push_back({Access::WRITE_THR, value});
  if (!fake_uart::may_store) fake_uart::busy_store = true;
  // A real UART may clear THRE now, until it has moved the character on.
  fake_uart::may_store = false;
}
