// Host stand-in for the UART registers of console/uart.h: records every
// access in order and plays back a script of line status words.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

namespace fake_uart {

struct Access {
  enum Kind { READ_LSR, WRITE_THR };
  Kind kind;
  uint32_t value;   // the status word read, or the word stored
  bool operator==(const Access& o) const { return kind == o.kind && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
  return os << (a.kind == Access::READ_LSR ? "LSR->0x" : "THR<-0x") << std::hex << a.value << std::dec;
}

constexpr uint32_t IDLE_LSR = 0x60;   // THRE and TEMT: ready, line idle

// Forget all accesses and the script; LSR reads IDLE_LSR again.
void reset();
// The next LSR reads return these words in order, then IDLE_LSR.
void script_lsr(const std::vector<uint32_t>& words);

const std::vector<Access>& accesses();
// Bits 0 to 7 of every THR store: the bytes on the wire.
std::string wire();
// True once a store came without an LSR read showing THRE since the last
// store (or since reset).
bool stored_while_busy();

}  // namespace fake_uart
