// Where message texts live: each is stored after the code as its
// characters, a NUL and zero bytes up to the next 4-byte boundary (see
// image/loader.ld).
#pragma once

// Places a text in the texts region of the image.
#define LOADER_TEXT __attribute__((section(".texts"), aligned(4)))
