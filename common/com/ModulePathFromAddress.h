#pragma once
// Which loaded module of this process holds a code address.

#include <windows.h>

// Writes the full path of the module of this process that contains address
// into buffer (Zyr::kModulePathChars wide characters) and returns 0; 87 when
// address or buffer is missing; 8 when the module list cannot be allocated;
// the Win32 error of opening this process or of listing its modules; 5 when
// no listed module contains the address. Only the first 4096 modules listed
// are searched. A module whose path does not fit the buffer counts as not
// found (a cut-off path would name another file); nothing is written then.
int GetModulePathFromAddress(const void* address, wchar_t* buffer);
