// The board's UART registers: the console's only device accesses.
#include "console/uart.h"

static volatile uint32_t* uart_reg(uint32_t offset) {
  return reinterpret_cast<volatile uint32_t*>(UART_BASE + offset);
}

uint32_t uart_read_lsr() { return *uart_reg(UART_LSR); }

void uart_write_thr(uint32_t value) { *uart_reg(UART_THR) = value; }
