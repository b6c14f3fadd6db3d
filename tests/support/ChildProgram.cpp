/*
 * Finds and copies the test child in the build folder and reads back the key=value record it
 * leaves. A test calls WaitForChildRecord before ReadChildRecord, because a record that is not
 * there yet reads as an empty map. The desktop shell is found by polling the process list.
 */
#include "ChildProgram.h"

#include <tlhelp32.h>

#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace ZyrTest {

std::wstring ChildProgramPath(bool signedCopy) {
  return BuildDir() + (signedCopy ? L"\\testbed\\zyrchild\\zyrchild.exe"
                                  : L"\\testbed\\zyrchild\\zyrchild_unsigned.exe");
}

bool CopyChildProgram(const std::wstring& target, bool signedCopy) {
  return CopyFileW(ChildProgramPath(signedCopy).c_str(), target.c_str(), FALSE) != FALSE;
}

std::map<std::wstring, std::wstring> ReadChildRecord(const std::wstring& recordFile) {
  std::map<std::wstring, std::wstring> record;
  std::string bytes;
  if (!ReadFileBytes(recordFile, &bytes)) return record;
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(start, end - start);
    const size_t equals = line.find(L'=');
    // Splits at the first equals sign, so a value may hold more of them: "commandline=a /x=1"
    // gives "a /x=1". A repeated key keeps its last value.
    if (equals != std::wstring::npos) record[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return record;
}

bool WaitForChildRecord(const std::wstring& recordFile, DWORD timeoutMs) {
  return WaitFor([&] { return GetFileAttributesW(recordFile.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs);
}

namespace {
bool ShellProcessRuns() {
  Halden::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (lstrcmpiW(entry.szExeFile, L"explorer.exe") == 0) return true;
  }
  return false;
}
}  // namespace

bool EnsureDesktopShell() {
  // The result is not needed: the call counts as a use of the desktop, which makes Wine start the
  // shell.
  GetDesktopWindow();
  return WaitFor(ShellProcessRuns, 10000);
}

}  // namespace ZyrTest
