// Stand-in of the suite's updater. In its own folder it reads "vqupdate.cfg"
// (narrow text, one "name=value" per line, every line optional):
//   exit=<n>                   exit code (default 0)
//   autodownloadcomplete=<n>   REG_DWORD written before exiting
//   trialcount=<n>             REG_DWORD written before exiting
// The values go to the suite's automatic-download progress key in the
// 32-bit registry view, where the suite keeps them. It then writes its
// command line and module path to "vqupdate.record" in its own folder
// (UTF-16LE, "name=value" lines, renamed into place whole) and exits.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "config/VekRegistry.h"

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

bool ConfigValue(const std::string& config, const std::string& name, DWORD* value) {
  size_t start = 0;
  while (start < config.size()) {
    size_t end = config.find('\n', start);
    if (end == std::string::npos) end = config.size();
    const std::string line = config.substr(start, end - start);
    if (line.compare(0, name.size() + 1, name + "=") == 0) {
      *value = static_cast<DWORD>(std::strtoul(line.c_str() + name.size() + 1, nullptr, 10));
      return true;
    }
    start = end + 1;
  }
  return false;
}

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
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 1;
  std::wstring folder(module, length);
  folder.resize(folder.find_last_of(L'\\') + 1);

  const std::string config = ReadConfig(folder + L"vqupdate.cfg");
  DWORD value = 0;
  if (ConfigValue(config, "autodownloadcomplete", &value)) WriteProgress(Vek::kValueAutoDownloadComplete, value);
  if (ConfigValue(config, "trialcount", &value)) WriteProgress(Vek::kValueTrialCount, value);
  DWORD exitCode = 0;
  ConfigValue(config, "exit", &exitCode);

  const std::wstring record =
      L"commandline=" + std::wstring(GetCommandLineW()) + L"\nmodule=" + std::wstring(module, length) + L"\n";
  const std::wstring path = folder + L"vqupdate.record";
  const std::wstring side = path + L".part";
  HANDLE file = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  return static_cast<int>(exitCode);
}
