// Emulated benchmark program for the LZMA SDK 9.22 decoder (LzmaDec.c built
// with 32-bit cells and the same cross flags as ours): its one-call
// LzmaDecode with the output as its dictionary and an allocator that hands
// out a static workspace. The memcpy and memset it may call are given here,
// byte by byte, and their instructions count with the decoder's.
#include <stddef.h>
#include <stdint.h>

extern "C" {
#include "LzmaDec.h"  // /usr/include/lzma, Debian lzma-dev
}

namespace {

// Room for lc + lp up to 4 (the benchmark payload uses 3).
CLzmaProb workspace[1846 + (0x300 << 4)];

void *workspace_alloc(void *, size_t size)
{
    return size <= sizeof workspace ? workspace : nullptr;
}
void workspace_free(void *, void *) {}

}  // namespace

extern "C" void *memcpy(void *dest, const void *src, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(dest);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    while (n--)
        *d++ = *s++;
    return dest;
}

extern "C" void *memset(void *dest, int c, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(dest);
    while (n--)
        *d++ = (uint8_t)c;
    return dest;
}

extern "C" void bench_decode(const uint8_t *file, uint32_t file_size, uint8_t *out, uint32_t out_size,
                             uint32_t *results)
{
    results[1] = 0;
    results[2] = 0;
    if (file_size < 13) {
        results[0] = 2;
        return;
    }
    ISzAlloc alloc = {workspace_alloc, workspace_free};
    SizeT written = out_size;
    SizeT in_size = file_size - 13;
    ELzmaStatus status;
    SRes res = LzmaDecode(out, &written, file + 13, &in_size, file, LZMA_PROPS_SIZE, LZMA_FINISH_END,
                          &status, &alloc);
    results[0] = res == SZ_OK ? 0 : 1;
    results[1] = in_size;
    results[2] = written;
}
