#include "sim/uart.h"

#include <utility>

namespace sim {

Uart::Uart(std::vector<unsigned> busy, unsigned busy_default, std::function<void(uint8_t)> on_byte)
    : busy_(std::move(busy)), busy_default_(busy_default), on_byte_(std::move(on_byte)) {}

uint32_t Uart::read(uint32_t offset, unsigned size) {
  if (size != 4) {
    fault(UartFault::NotWord, offset, size, false, 0);
    return 0;
  }
  if (offset != LSR) {
    fault(UartFault::OtherRegister, offset, size, false, 0);
    return 0;
  }
  ++polls_;
  if (busy_left_ > 0) {
    --busy_left_;
    return 0;
  }
  return LSR_THRE | LSR_TEMT;
}

void Uart::write(uint32_t offset, unsigned size, uint32_t value) {
  if (size != 4) {
    fault(UartFault::NotWord, offset, size, true, value);
    return;
  }
  if (offset != THR) {
    fault(UartFault::OtherRegister, offset, size, true, value);
    return;
  }
  // A byte stored while the holding register is full is still shown, so
  // the serial stream stays readable; the fault says it would be lost.
  if (busy_left_ > 0) fault(UartFault::StoreWhileBusy, offset, size, true, value);
  uint8_t byte = value & 0xff;
  size_t n = serial_.size();
  busy_left_ = n < busy_.size() ? busy_[n] : busy_default_;
  serial_.push_back(static_cast<char>(byte));
  if (on_byte_) on_byte_(byte);
}

void Uart::fault(UartFault::Kind kind, uint32_t offset, unsigned size, bool write, uint32_t value) {
  faults_.push_back(UartFault{kind, offset, size, write, value, serial_.size()});
}

}  // namespace sim
