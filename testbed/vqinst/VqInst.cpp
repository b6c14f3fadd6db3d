// Stand-in of the maker's installer: writes its command line, module path,
// working folder and the desktop its starter named (the startup information's
// desktop, empty when none was named) to "vqinst.record" in its own folder,
// then exits with
// the code that "vqinst.behaviour" in the same folder holds (a decimal
// number; 0 when there is no such file).
//
// The record is UTF-16LE text, one "name=value" per line (commandline,
// module, workingfolder, desktop), written to a side file and renamed into place so
// that a reader never sees half of it.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "standin/StandInFiles.h"

int wmain() {
  const std::wstring module = ZyrStandIn::OwnPath();
  const std::wstring folder = ZyrStandIn::OwnFolder();
  if (folder.empty()) return 0;

  wchar_t current[MAX_PATH + 1] = {};
  const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH + 1, current);
  const std::wstring workingFolder(current, currentLength <= MAX_PATH ? currentLength : 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  const std::wstring desktop = startup.lpDesktop != nullptr ? startup.lpDesktop : L"";

  ZyrStandIn::WriteRecord(folder + L"vqinst.record", L"commandline=" + std::wstring(GetCommandLineW()) +
                                                         L"\nmodule=" + module + L"\nworkingfolder=" + workingFolder +
                                                         L"\ndesktop=" + desktop + L"\n");
  return static_cast<int>(std::strtol(ZyrStandIn::ReadSmallFile(folder + L"vqinst.behaviour").c_str(), nullptr, 10));
}
