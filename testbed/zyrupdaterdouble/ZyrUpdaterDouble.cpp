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
#include "sync/SyncConstants.h"

namespace {

std::string ReadConfig(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char buffer[4096] = {};
  DWORD read = 0;
  ReadFile(file, buffer, sizeof(buffer) - 1, &read, nullptr);
  CloseHandle(file);
  return std::string(buffer, read);
}

bool ConfigText(const std::string& config, const std::string& name, std::string* value) {
  size_t start = 0;
  while (start < config.size()) {
    size_t end = config.find('\n', start);
    if (end == std::string::npos) end = config.size();
    std::string line = config.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, name.size() + 1, name + "=") == 0) {
      *value = line.substr(name.size() + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

DWORD ConfigNumber(const std::string& config, const std::string& name, DWORD fallback) {
  std::string text;
  if (!ConfigText(config, name, &text)) return fallback;
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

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
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 1;
  std::wstring folder(module, length);
  folder.resize(folder.find_last_of(L'\\') + 1);

  const std::string config = ReadConfig(folder + L"zyrupdater.cfg");
  std::wstring postInstall = L"not asked";
  if (ConfigNumber(config, "postinstall", 0) == 1) postInstall = std::to_wstring(SetPostInstallEvent());
  std::string displayName;
  if (ConfigText(config, "displayname", &displayName)) MarkSuiteInstalled(displayName);
  Sleep(ConfigNumber(config, "linger", 500));

  const std::wstring record =
      L"commandline=" + std::wstring(GetCommandLineW()) + L"\npostinstall=" + postInstall + L"\n";
  const std::wstring path = folder + L"zyrupdater.record";
  const std::wstring side = path + L".part";
  HANDLE file = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  return static_cast<int>(ConfigNumber(config, "exit", 0));
}
