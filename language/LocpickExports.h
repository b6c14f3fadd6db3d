#pragma once
// The plain exports of locpick.dll, bound by name ("GetLCID",
// "GetLCIDFromMap", "GetLCIDForUvo"). Each returns a Win32 code: 87 for a
// null output (or a null or empty folder), 574 when an exception was caught,
// else the result of the language selection.

#include <windows.h>

extern "C" {

DWORD WINAPI GetLCID(LCID* lcid);
DWORD WINAPI GetLCIDFromMap(LCID* lcid, const wchar_t* folder);
// defaultUsed is a reference to a 32-bit integer for the library's callers:
// 1 when the map's default answered, 0 when the machine's languages did.
DWORD WINAPI GetLCIDForUvo(LCID* lcid, int* defaultUsed);

}

typedef DWORD(WINAPI* GetLCIDFn)(LCID* lcid);
typedef DWORD(WINAPI* GetLCIDFromMapFn)(LCID* lcid, const wchar_t* folder);
typedef DWORD(WINAPI* GetLCIDForUvoFn)(LCID* lcid, int* defaultUsed);
