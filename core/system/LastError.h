#pragma once
// The calling thread's last error as a result code. A failed call that left
// no last error is never turned into success: it yields the fallback, by
// default the internal-error code.

#include <windows.h>

namespace Halden {

inline int LastErrorOr(int fallback) {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? static_cast<int>(error) : fallback;
}

inline int LastErrorOrInternal() { return LastErrorOr(ERROR_INTERNAL_ERROR); }

}  // namespace Halden
