// What the board's format-table image and the host test that boots it
// agree on.
#pragma once

#include <stdint.h>

// Sent by the driver after each row, so the stream splits into rows; no
// row sends this byte.
constexpr char ROW_END = '\x1e';

extern "C" {
// Row 0: every row that ends normally, each followed by ROW_END. Row k
// above 0: the k-th fatal row alone, which ends in the fatal stop.
void format_table_main(uint32_t row);
}
