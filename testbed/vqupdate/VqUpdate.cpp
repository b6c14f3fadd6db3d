// Stand-in of the suite's updater. In its own folder it reads "vqupdate.cfg"
// (narrow text, one "name=value" per line, every line optional):
//   exit=<n>                   exit code (default 0)
//   autodownloadcomplete=<n>   REG_DWORD written before exiting
//   trialcount=<n>             REG_DWORD written before exiting
//   hangms=<n>                 after its record, it stays this long, as a
//                              hung updater does (default 0)
// The values go to the suite's automatic-download progress key in the
// 32-bit registry view, where the suite keeps them. It then writes its
// command line, module path and process id to "vqupdate.record" in its own
// folder (UTF-16LE, "name=value" lines, renamed into place whole) and exits.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "config/VekRegistry.h"
#include "standin/StandInFiles.h"

namespace {

void WriteProgress(const wchar_t* valueName, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Vek::kAutoDownloadProgressKeyPath, 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

}  // namespace

int wmain() {
  const std::wstring folder = ZyrStandIn::OwnFolder();
  if (folder.empty()) return 1;

  const std::string config = ZyrStandIn::ReadSmallFile(folder + L"vqupdate.cfg");
  std::string text;
  if (ZyrStandIn::ConfigText(config, "autodownloadcomplete", &text)) {
    WriteProgress(Vek::kValueAutoDownloadComplete, ZyrStandIn::ConfigNumber(config, "autodownloadcomplete", 0));
  }
  if (ZyrStandIn::ConfigText(config, "trialcount", &text)) {
    WriteProgress(Vek::kValueTrialCount, ZyrStandIn::ConfigNumber(config, "trialcount", 0));
  }
  ZyrStandIn::WriteRecord(folder + L"vqupdate.record", L"commandline=" + std::wstring(GetCommandLineW()) +
                                                           L"\nmodule=" + ZyrStandIn::OwnPath() + L"\nprocess=" +
                                                           std::to_wstring(GetCurrentProcessId()) + L"\n");
  const DWORD hangMs = ZyrStandIn::ConfigNumber(config, "hangms", 0);
  if (hangMs > 0) Sleep(hangMs);
  return static_cast<int>(ZyrStandIn::ConfigNumber(config, "exit", 0));
}
