#pragma once
// Constants of registry key objects and protected registry values. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Halden {

// --- Registry key objects ---------------------------------------------------------
constexpr REGSAM kRegistryViewMask = KEY_WOW64_32KEY | KEY_WOW64_64KEY;  // 0x0300
// Where the maker's suite and its peers keep their keys on 64-bit Windows: the 32-bit view,
// whatever the bitness of the process that reads or writes them.
constexpr REGSAM kSuiteRegistryView = KEY_WOW64_32KEY;
// KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE: how a subtree is opened for deletion.
constexpr REGSAM kRecurseDeleteAccess = 0x2001F;
constexpr char kRegDeleteKeyExName[] = "RegDeleteKeyExW";
constexpr ULONG kGuidValueMaxChars = 64;
constexpr DWORD kSubkeyNameChars = 256;

}  // namespace Halden

namespace Halden {

// --- Protected registry value functions --------------------------------------------
constexpr DWORD kProtectedFlagContainer = 1;     // the value is a VQRG container
constexpr DWORD kProtectedFlagGrantIfNew = 2;    // write: grant Everyone read on a new key
constexpr DWORD kProtectedFlagGrantAlways = 4;   // write: grant always, subkeys of an old key too
constexpr DWORD kProtectedReadBufferBytes = 500; // first read of a container
constexpr DWORD kNarrowSubkeyNameBytes = 260;    // narrow subkey names of the grant's walk

}  // namespace Halden
