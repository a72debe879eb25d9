// The two UART registers the console uses. The target backend is
// uart_mmio.cpp; host tests link a fake that records every access.
#pragma once

#include <stdint.h>

constexpr uint32_t UART_BASE = 0xb8020000;   // 16550-style registers, uncached kseg1, 4-byte stride
constexpr uint32_t UART_THR = 0x00;          // transmit holding register: bits 0 to 7 are sent
constexpr uint32_t UART_LSR = 0x14;          // line status register
constexpr uint32_t UART_LSR_THRE = 0x20;     // the holding register can take a character

extern "C" {
// One 32-bit load of UART_LSR.
uint32_t uart_read_lsr();
// One 32-bit store of value into UART_THR.
void uart_write_thr(uint32_t value);
}
