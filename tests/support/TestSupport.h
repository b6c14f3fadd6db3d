#pragma once
// Fixtures shared by every test program: unique names, a scratch registry
// key, a temporary folder, waiting for a condition with a deadline.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ZyrTest {

// A name unique in this machine's test run: prefix + process id + counter.
std::wstring UniqueName(const std::wstring& prefix);

// The folder of the running test program (no trailing backslash).
std::wstring TestBinaryDir();

// The build folder (the parent of every test program's folder).
std::wstring BuildDir();

// Polls condition every 10 ms until it is true or timeoutMs passed.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs);

// A fresh key HKLM\SOFTWARE\ZYRTest\<unique> in the given view
// (KEY_WOW64_32KEY or KEY_WOW64_64KEY), deleted with its tree on destruction.
class ScratchRegKey {
 public:
  explicit ScratchRegKey(REGSAM view = KEY_WOW64_64KEY);
  ~ScratchRegKey();
  ScratchRegKey(const ScratchRegKey&) = delete;
  ScratchRegKey& operator=(const ScratchRegKey&) = delete;

  HKEY Root() const { return HKEY_LOCAL_MACHINE; }
  const std::wstring& Path() const { return path_; }
  REGSAM View() const { return view_; }
  HKEY Get() const { return key_; }

 private:
  std::wstring path_;
  REGSAM view_;
  HKEY key_ = nullptr;
};

// A fresh folder under %TEMP%, deleted with its contents on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Deletes a folder with everything in it, read-only files too.
void DeleteTree(const std::wstring& folder);
// The names of a folder's files and folders (without "." and ".."), in the
// order the system lists them; none when it cannot be listed.
std::vector<std::wstring> FolderEntries(const std::wstring& folder);

// The status of a service opened with SERVICE_QUERY_STATUS; all zero when it
// cannot be read.
SERVICE_STATUS_PROCESS ServiceStatus(SC_HANDLE service);

// The texts of the lines that one process wrote into the text logs (*.log)
// of a folder, in file order, each without its line header.
std::vector<std::wstring> LogTextsIn(const std::wstring& logFolder, DWORD processId);
// Deletes the text logs (*.log) of a folder.
void DeleteLogFiles(const std::wstring& logFolder);

bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);

}  // namespace ZyrTest
