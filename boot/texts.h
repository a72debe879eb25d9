// The message texts. Each is stored after the code as its characters, a NUL
// and zero bytes up to the next 4-byte boundary (see image/loader.ld).
#pragma once

// Places a text in the texts region of the image.
#define LOADER_TEXT __attribute__((section(".texts"), aligned(4)))

extern "C" {
extern const char msg_banner[];
extern const char msg_banner2[];
extern const char msg_bad_props[];
extern const char msg_halted[];
extern const char msg_decompressing[];
extern const char msg_done[];
extern const char msg_failed[];
extern const char msg_data_error[];
extern const char msg_starting[];
}
