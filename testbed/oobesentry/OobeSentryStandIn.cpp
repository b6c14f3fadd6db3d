// Stand-in of the OOBE idle monitor: records that it was started and waits
// until the test releases it (OobeSentryStandIn.h).

#include <windows.h>

#include <string>

#include "OobeSentryStandIn.h"

namespace {

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

void AppendRecord(const std::wstring& path) {
  // Each start appends its line with one write.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string line = "started " + std::to_string(GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int wmain() {
  const std::wstring folder = OwnFolder();
  if (folder.empty()) return 1;
  const std::wstring name = kOobeSentryStandInEventPrefix + folder.substr(folder.find_last_of(L'\\') + 1);
  // Opened before the record is written: once a test sees the record, the
  // stand-in is already bound to the test's event.
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  AppendRecord(folder + L"\\" + kOobeSentryStandInRecordName);
  if (release != nullptr) {
    WaitForSingleObject(release, kOobeSentryStandInMaxMs);
    CloseHandle(release);
  }
  return 0;
}
