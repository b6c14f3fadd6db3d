/*
 * Passes the version test to Windows; a failed call also reads as false.
 */
#include "system/WinOSVersionAPI.h"

namespace Halden {

bool WinOSVersionAPI::VerifyVersion(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) {
  return ::VerifyVersionInfoW(info, typeMask, conditionMask) != FALSE;
}

}  // namespace Halden
