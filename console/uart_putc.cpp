// Polled transmitter. The wait after the store makes every console call
// synchronous: when it returns, the character has left the holding register.
#include "console/console.h"
#include "console/uart.h"

// No time-out: there is no other path on which to report a stuck UART.
static void wait_thre() {
  while ((uart_read_lsr() & UART_LSR_THRE) == 0) {
  }
}

void uart_putc(int32_t c) {
  wait_thre();
  uart_write_thr(static_cast<uint32_t>(c));
  wait_thre();
}
