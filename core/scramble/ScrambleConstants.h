#pragma once
// Constants of scrambled registry values (the VQRG container). Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Halden {

// --- Scrambled registry values: the VQRG container ------------------------------
constexpr BYTE kVqrgMagic[4] = {'V', 'Q', 'R', 'G'};
constexpr DWORD kVqrgVersion = 1;
constexpr DWORD kVqrgHeaderSize = 32;     // magic, version, length, type, MD5
constexpr DWORD kVqrgDigestOffset = 16;
constexpr DWORD kObfuscatedReadBufferBytes = 256;  // first read of a container by a key object
constexpr DWORD kContainerSlackBytes = 8;          // zeroed bytes after an unsealed payload
constexpr LONG kErrorScrambleFailed = 6000;
constexpr LONG kErrorUnscrambleFailed = 6001;

}  // namespace Halden
