// Stand-in of the suite's UI container. Each start writes
// "vquicnt-<process id>.record" in its own folder (UTF-16LE "name=value"
// lines: commandline, session), through a side file renamed into place.
// "vquicnt.behaviour" in the same folder, when present, holds a decimal
// number: the exit code, or -1 to keep running for ten minutes.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "standin/StandInFiles.h"

int wmain() {
  const std::wstring folder = ZyrStandIn::OwnFolder();
  if (folder.empty()) return 0;

  DWORD session = 0xFFFFFFFF;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  ZyrStandIn::WriteRecord(folder + L"vquicnt-" + std::to_wstring(GetCurrentProcessId()) + L".record",
                          L"commandline=" + std::wstring(GetCommandLineW()) + L"\nsession=" +
                              std::to_wstring(session) + L"\n");

  const int behaviour = std::atoi(ZyrStandIn::ReadSmallFile(folder + L"vquicnt.behaviour").c_str());
  if (behaviour == -1) {
    Sleep(10 * 60 * 1000);
    return 0;
  }
  return behaviour;
}
