// Stand-in of the suite's UI container. Each start writes
// "vquicnt-<process id>.record" in its own folder (UTF-16LE "name=value"
// lines: commandline, session), through a side file renamed into place.
// "vquicnt.behaviour" in the same folder, when present, holds a decimal
// number: the exit code, or -1 to keep running for ten minutes.

#include <windows.h>

#include <string>

int wmain() {
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 0;
  std::wstring folder(module, length);
  folder.resize(folder.find_last_of(L'\\') + 1);

  DWORD session = 0xFFFFFFFF;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::wstring record = L"commandline=" + std::wstring(GetCommandLineW()) +
                              L"\nsession=" + std::to_wstring(session) + L"\n";
  const std::wstring path = folder + L"vquicnt-" + std::to_wstring(GetCurrentProcessId()) + L".record";
  const std::wstring side = path + L".part";
  HANDLE file = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }

  int behaviour = 0;
  HANDLE config = CreateFileW((folder + L"vquicnt.behaviour").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (config != INVALID_HANDLE_VALUE) {
    char text[32] = {};
    DWORD read = 0;
    ReadFile(config, text, sizeof(text) - 1, &read, nullptr);
    CloseHandle(config);
    behaviour = atoi(text);
  }
  if (behaviour == -1) {
    Sleep(10 * 60 * 1000);
    return 0;
  }
  return behaviour;
}
