// Test double of the framework's updater, installed as "ZyrUpdater.exe" in a
// test's core folder until tests run the real one. In its own folder it reads
// "zyrupdater.cfg" (narrow text, one "name=value" per line, every line
// optional):
//   postinstall=1        opens the suite's post-install event and sets it
//                        while it still runs, as the suite's installer does
//                        through ZyrHelper
//   displayname=<text>   marks the suite installed: "DisplayName" under the
//                        suite's uninstall key in the 32-bit registry view
//   linger=<ms>          keeps running this long after the steps above
//                        (default 500)
//   exit=<n>             exit code (default 0)
// Then it writes "zyrupdater.record" in its own folder (UTF-16LE "name=value"
// lines: commandline, postinstall = 0 when the event was set or the error of
// opening it), through a side file renamed into place, and exits.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "config/VekRegistry.h"
#include "standin/StandInFiles.h"
#include "sync/SyncConstants.h"

namespace {

DWORD SetPostInstallEvent() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Zyr::EVENT_ZYRVEK_POSTINSTALL);
  if (event == nullptr) return GetLastError();
  SetEvent(event);
  CloseHandle(event);
  return 0;
}

void MarkSuiteInstalled(const std::string& displayName) {
  const std::wstring name(displayName.begin(), displayName.end());
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Vek::kUninstallKeyPath, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, Vek::kValueDisplayName, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                 static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

}  // namespace

int wmain() {
  const std::wstring folder = ZyrStandIn::OwnFolder();
  if (folder.empty()) return 1;

  const std::string config = ZyrStandIn::ReadSmallFile(folder + L"zyrupdater.cfg");
  std::wstring postInstall = L"not asked";
  if (ZyrStandIn::ConfigNumber(config, "postinstall", 0) == 1) postInstall = std::to_wstring(SetPostInstallEvent());
  std::string displayName;
  if (ZyrStandIn::ConfigText(config, "displayname", &displayName)) MarkSuiteInstalled(displayName);
  Sleep(ZyrStandIn::ConfigNumber(config, "linger", 500));

  ZyrStandIn::WriteRecord(folder + L"zyrupdater.record",
                          L"commandline=" + std::wstring(GetCommandLineW()) + L"\npostinstall=" + postInstall + L"\n");
  return static_cast<int>(ZyrStandIn::ConfigNumber(config, "exit", 0));
}
