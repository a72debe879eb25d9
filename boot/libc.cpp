// The two library routines that the compiler and the LZMA SDK call.
// Built with -fno-tree-loop-distribute-patterns, so that these loops are
// not turned back into calls of themselves.
#include <stddef.h>

extern "C" void* memcpy(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dst;
}

extern "C" void* memset(void* dst, int c, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  while (n--) *d++ = static_cast<unsigned char>(c);
  return dst;
}
