#pragma once
// Constants of the INI readers. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Halden {

// --- INI readers ---------------------------------------------------------------------
// A scrambled INI value: "_K" holds the header, "K" the payload, both as
// private-profile structs (hex digits and a one-byte checksum).
constexpr DWORD kIniHeaderSize = 36;
constexpr DWORD kIniHeaderMarkerOffset = 16;     // holds 1
constexpr DWORD kIniHeaderDigestOffset = 20;     // MD5 of the scrambled payload
constexpr size_t kIniHeaderTextChars = 74;       // 72 hex digits and a 2-digit checksum
constexpr wchar_t kIniHeaderTextPrefix[] = L"56515247";  // "VQRG" in hex
constexpr wchar_t kIniHeaderKeyPrefix = L'_';
constexpr DWORD kIniValueTypeText = 1;
constexpr DWORD kIniValueTypeInteger = 4;
constexpr size_t kIniLineBufferBytes = 1024;

}  // namespace Halden

