// The LZMA SDK 9.22 one-call decoder as a benchmark peer, behind a name of
// its own (its LzmaDecode is renamed when it is built, so it can be linked
// with the loader's decoder).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Decodes an LZMA-alone file (13-byte header) of known size into
// out[0, out_size). True when exactly out_size bytes came out.
bool sdk922_decode(const uint8_t *file, size_t file_size, uint8_t *out, size_t out_size);
