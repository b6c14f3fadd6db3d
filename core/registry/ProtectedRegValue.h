#pragma once
// Protected registry values: one value under HKEY_LOCAL_MACHINE per call,
// in the clear or as a VQRG container, through the narrow registry functions
// in the suite's view (the 32-bit view on 64-bit Windows, whatever the
// process's bitness). Each call opens the key, reads or writes, and closes it.
//
// Strings (REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ in the clear; REG_SZ and
// REG_MULTI_SZ inside a container) are stored as narrow text in the thread's
// ANSI code page; the caller always passes and receives wide text with its
// terminators, and sizes are bytes of that wide form. A missing or empty
// subkey is HKEY_LOCAL_MACHINE itself, a missing or empty name the default
// value. Every 122 of an inner step is returned as 234 (with the needed size).

#include <windows.h>

// Flags (combine with |).
//   1: the value is a VQRG container that stands for a value of its type.
//   2: write only: when the key is created by this call, Everyone may read it.
//   4: write only: Everyone may read the key, and all its subkeys when it
//      existed already. The entry is merged into each key's own access list.
// The grant's result is not reported (it is logged).

// 13 when a container read finds a value that is not a valid container or a
// multi-string that is not double-terminated; 87 for a container read
// without size and type, or data without size; 234 with the needed size
// when the buffer is small; 2 for a missing key or value.
LONG ReadProtectedRegValue(const wchar_t* subKey, const wchar_t* valueName, DWORD* type, void* data, DWORD* bytes,
                           DWORD flags);

// 87 for a container write without data or with size 0; 8 when the container
// cannot be allocated, 14 for a conversion buffer, 6000 when sealing fails.
LONG WriteProtectedRegValue(const wchar_t* subKey, const wchar_t* valueName, DWORD type, const void* data,
                            DWORD bytes, DWORD flags);
