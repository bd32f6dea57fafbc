/* The two string functions the SDK 9.22 decoder calls, for its freestanding
 * benchmark build (the cross toolchain's libc headers need a soft-float libc
 * that is not installed). Defined in tests/lzma/bench_mips_sdk922.cpp. */
#ifndef BENCH_SDK922_STRING_H
#define BENCH_SDK922_STRING_H
#include <stddef.h>
void *memcpy(void *dest, const void *src, size_t n);
void *memset(void *dest, int c, size_t n);
#endif
