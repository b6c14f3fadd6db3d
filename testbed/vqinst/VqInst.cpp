// Stand-in of the maker's installer: writes its command line and module path
// to "vqinst.record" in its own folder, then exits 0.
//
// The record is UTF-16LE text, one "name=value" per line (commandline,
// module), written to a side file and renamed into place so that a reader
// never sees half of it.

#include <windows.h>

#include <string>

int wmain() {
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 0;
  std::wstring folder(module, length);
  folder.resize(folder.find_last_of(L'\\') + 1);

  const std::wstring record =
      L"commandline=" + std::wstring(GetCommandLineW()) + L"\nmodule=" + std::wstring(module, length) + L"\n";
  const std::wstring path = folder + L"vqinst.record";
  const std::wstring side = path + L".part";
  HANDLE file = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  return 0;
}
