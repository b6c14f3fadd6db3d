#pragma once
// The framework's query parameter in the suite's settings: "ZYR" = "1"
// (REG_SZ) under one of the suite's QueryParams keys, in one registry view
// named explicitly. On 64-bit Windows the two views are two keys, and the
// framework's writers set both, so that a reader of either view finds it.

#include <windows.h>

// The key is created when missing. 0, or the Win32 error of the create or
// the write.
LONG WriteZyrQueryParam(const wchar_t* keyPath, REGSAM view);
