// Host glue for the LZMA SDK 9.22 decoder (built with -D_LZMA_PROB32 and its
// LzmaDecode renamed to Sdk922_LzmaDecode, see lzma/module.mk).
#include "tests/lzma/bench_sdk922.hpp"

#include <lzma/LzmaDec.h>

#include <cstdlib>

namespace {

void *sdk_alloc(void *, size_t size) { return std::malloc(size); }
void sdk_free(void *, void *address) { std::free(address); }

}  // namespace

bool sdk922_decode(const uint8_t *file, size_t file_size, uint8_t *out, size_t out_size)
{
    if (file_size < 13)
        return false;
    ISzAlloc alloc = {sdk_alloc, sdk_free};
    SizeT written = out_size;
    SizeT in_size = file_size - 13;
    ELzmaStatus status;
    SRes res = LzmaDecode(out, &written, file + 13, &in_size, file, LZMA_PROPS_SIZE,
                          LZMA_FINISH_END, &status, &alloc);
    return res == SZ_OK && written == out_size;
}
