#pragma once
// The Windows version code of the running system (see CoreConstants.h:
// kWindowsVista .. kWindows10). Programs see their manifest's version: without
// a supportedOS entry for Windows 10 the system reports Windows 8.

namespace Halden {

// Identifies the system afresh; 0 when identification fails or the version is
// none of the known ones.
int GetWindowsVersionCode();

}  // namespace Halden
