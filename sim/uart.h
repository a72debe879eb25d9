// The SoC's UART as the loader sees it: a transmit holding register at +0x00
// taken as a 32-bit store, a line status register at +0x14 whose bit 0x20
// (THRE) reads clear for a scripted number of polls after each byte. Any
// other access is recorded as a fault.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace sim {

class Uart {
 public:
  static constexpr uint32_t THR = 0x00;
  static constexpr uint32_t LSR = 0x14;
  static constexpr uint32_t LSR_THRE = 0x20;
  static constexpr uint32_t LSR_TEMT = 0x40;

  Uart(std::vector<unsigned> busy, unsigned busy_default, std::function<void(uint8_t)> on_byte);

  uint32_t read(uint32_t offset, unsigned size);
  void write(uint32_t offset, unsigned size, uint32_t value);

  const std::string& serial() const { return serial_; }
  const std::vector<UartFault>& faults() const { return faults_; }
  unsigned polls() const { return polls_; }

 private:
  void fault(UartFault::Kind kind, uint32_t offset, unsigned size, bool write, uint32_t value);

  std::vector<unsigned> busy_;
  unsigned busy_default_;
  std::function<void(uint8_t)> on_byte_;
  unsigned busy_left_ = 0;  // polls that still read THRE clear
  unsigned polls_ = 0;
  std::string serial_;
  std::vector<UartFault> faults_;
};

}  // namespace sim
