#pragma once
// The VQRG container: how a scrambled registry value is stored (REG_BINARY).
//
//   offset 0   4 bytes  magic "VQRG"
//   offset 4   4 bytes  version (1 when written; not checked when read)
//   offset 8   4 bytes  payload length
//   offset 12  4 bytes  registry type of the value the container stands for
//   offset 16  16 bytes MD5 of the whole container, computed while these bytes are zero
//   offset 32           the payload, scrambled with the registry key text
//
// The scrambler and digest only obscure the value and detect damage; anyone
// with a binary can forge a container, so integrity comes from the key's
// access list, and no secret is ever stored this way.

#include <windows.h>

#include <cstddef>

namespace Halden {

// Seals length payload bytes into output (at least length + 32 bytes, else 122).
// 6000 when scrambling fails (a length of 0 or a missing buffer).
LONG SealContainer(const void* payload, DWORD length, DWORD valueType, void* output, DWORD outputSize);

// Checks and opens a container of size bytes; the container is never changed.
// 13: shorter than 32 bytes, digest mismatch, size other than length + 32, or
// wrong magic. Gives the value type; with length, the payload length; with
// output too, the payload (234 when *length is smaller, 6001 when
// unscrambling fails). 87 for output without length.
LONG UnsealContainer(const void* container, DWORD size, DWORD* valueType, void* output, DWORD* length);

namespace internal {

// The same with an explicit key text (the registry key text above).
LONG SealContainerWithKey(const char* key, size_t keyLength, const void* payload, DWORD length, DWORD valueType,
                          void* output, DWORD outputSize);
LONG UnsealContainerWithKey(const char* key, size_t keyLength, const void* container, DWORD size,
                            DWORD* valueType, void* output, DWORD* length);

}  // namespace internal
}  // namespace Halden
