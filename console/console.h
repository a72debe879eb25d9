// Console output: the loader's only way to the serial line.
#pragma once

#include <stdarg.h>
#include <stdint.h>

constexpr int32_t PRINT_BUF_SIZE = 256;   // longest literal run or conversion

extern "C" {
// Hand one character (bits 0 to 7 of c) to the UART, waiting for THRE
// before and after the store.
void uart_putc(int32_t c);
// Send count bytes from buf, a carriage return after each line feed. A lone
// NUL is dropped. context is never read.
void console_write(int32_t context, const char* buf, int32_t count);
// Format fmt with args through console_write.
void lp_Print(const char* fmt, va_list args);
void console_printf(const char* fmt, ...);
// Render value into buf; returns the field length.
int32_t format_number(char* buf, uint32_t value, uint32_t base, int32_t negative, int32_t width,
                      int32_t left_adjust, char pad_char, int32_t upper_case);
}
