// Stand-in of the maker's installer: writes its command line, module path
// and working folder to "vqinst.record" in its own folder, then exits with
// the code that "vqinst.behaviour" in the same folder holds (a decimal
// number; 0 when there is no such file).
//
// The record is UTF-16LE text, one "name=value" per line (commandline,
// module, workingfolder), written to a side file and renamed into place so
// that a reader never sees half of it.

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

int ChosenExitCode(const std::wstring& folder) {
  HANDLE file = CreateFileW((folder + L"vqinst.behaviour").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
  CloseHandle(file);
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

}  // namespace

int wmain() {
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 0;
  std::wstring folder(module, length);
  folder.resize(folder.find_last_of(L'\\') + 1);

  wchar_t current[MAX_PATH + 1] = {};
  const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH + 1, current);
  const std::wstring workingFolder(current, currentLength <= MAX_PATH ? currentLength : 0);

  const std::wstring record = L"commandline=" + std::wstring(GetCommandLineW()) + L"\nmodule=" +
                              std::wstring(module, length) + L"\nworkingfolder=" + workingFolder + L"\n";
  const std::wstring path = folder + L"vqinst.record";
  const std::wstring side = path + L".part";
  HANDLE file = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  return ChosenExitCode(folder);
}
