// Memory map of the loader and its build-time constants.
//
//   LOAD_ADDR      boot image as the boot monitor loaded it; later the kernel
//   LINK_ADDR      code, texts, payload (up to image_end)
//   bss_start      the eight BSS words (32-byte aligned)
//   bss_end        8 KiB stack, growing down from stack_top - 16
//   stack_top      decoder workspace, 1846 + 768 * 2^(lc + lp) words
#pragma once

#include <stdint.h>

constexpr uint32_t LOAD_ADDR = 0x80060000;   // the boot monitor's load address, the kernel's run address
constexpr uint32_t LINK_ADDR = 0x81800000;   // the loader's link address
constexpr uint32_t STACK_SIZE = 8192;
constexpr uint32_t CACHE_LINE_SIZE = 32;     // primary I and D caches of the 24K/74K

// The kernel must end at or below LINK_ADDR, where the loader runs; the
// loaded image must end there too, or the upward copy eats its own source
// (image/loader.ld refuses such an image).
constexpr uint32_t MAX_KERNEL_SIZE = LINK_ADDR - LOAD_ADDR;   // 0x17a0000

// Link-time boundaries, defined by image/loader.ld; only their addresses count.
extern "C" char payload_start[], image_end[], bss_start[], bss_end[], stack_top[];
