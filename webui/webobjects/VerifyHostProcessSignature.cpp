/*
 * Asks Windows for the path of the running executable, not of this library, and hands it to the
 * file signature check.
 */
#include "VerifyHostProcessSignature.h"

#include <windows.h>

#include "trust/CheckFileSignature.h"
#include "WebUiConstants.h"

int VerifyHostProcessSignature() {
  wchar_t path[WebUi::kHostPathChars] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, WebUi::kHostPathChars);
  // A truncated path would name another file.
  if (length == 0 || length >= WebUi::kHostPathChars) return WebUi::kNoHostPath;
  return CheckFileSignature(path);
}
