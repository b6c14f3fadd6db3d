#pragma once
// The container of the language map file: a 32-byte header ("LMXM" magic,
// payload length, MD5 of the stored payload) and the XML document enciphered
// with the map's own scrambler key.

#include <windows.h>

#include <cstddef>
#include <vector>

namespace Locpick {

// 0 when the header matches the payload that follows it (magic, length,
// digest of the enciphered bytes); 13 otherwise, also for a file of 32
// bytes or less.
DWORD CheckLangMapFile(const BYTE* file, size_t length);

// Deciphers the payload of a checked file into output (payload length bytes).
bool DecipherLangMapPayload(const BYTE* file, size_t length, BYTE* output);

// Builds a map file from an XML document (the writer of shipped maps and of
// test maps). False for an empty document.
bool SealLangMapFile(const void* xml, size_t length, std::vector<BYTE>* file);

}  // namespace Locpick
