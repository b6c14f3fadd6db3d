/*
 * Shared helpers for tests: paths worked out from the test program's place, polling, scratch
 * registry keys and folders that remove themselves, and reading of files and logs. UniqueName
 * gives both kinds of scratch object their names, so that test programs running side by side do
 * not meet. LogTextsIn builds on LogFileNames and ReadFileBytes to pick out the messages of one
 * process.
 */
#include "TestSupport.h"

#include <shellapi.h>

#include <atomic>
#include <vector>

#include "system/UniqueHandle.h"

namespace ZyrTest {

std::wstring UniqueName(const std::wstring& prefix) {
  static std::atomic<unsigned> counter{0};
  // The process id separates programs running at once, the tick count separates runs that get the
  // same id, and the counter separates calls within one tick.
  return prefix + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(++counter);
}

std::wstring TestBinaryDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  return dir.substr(0, dir.find_last_of(L"\\/"));
}

std::wstring BuildDir() {
  // Test programs live in <build>/tests/<subsystem>/.
  std::wstring dir = TestBinaryDir();
  // Each pass cuts one folder: C:\b\tests\system becomes C:\b\tests, then C:\b.
  for (int i = 0; i < 2; ++i) dir = dir.substr(0, dir.find_last_of(L"\\/"));
  return dir;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    // Checked before the deadline, so the condition is tried at least once even with a timeout of
    // 0, and once more after the last sleep.
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

ScratchRegKey::ScratchRegKey(REGSAM view)
    : path_(L"SOFTWARE\\ZYRTest\\" + UniqueName(L"key")), view_(view) {
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                  &key_, nullptr);
}

ScratchRegKey::~ScratchRegKey() {
  if (key_ != nullptr) RegCloseKey(key_);
  HKEY parent = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ZYRTest", 0, KEY_ALL_ACCESS | view_, &parent) == 0) {
    // Only the last part of the path is deleted; the parent key is shared with other tests and
    // stays. The deletion uses the view the key was made in, as the other view may be a different
    // key.
    std::wstring leaf = path_.substr(path_.find_last_of(L'\\') + 1);
    RegDeleteTreeW(parent, leaf.c_str());
    RegDeleteKeyExW(parent, leaf.c_str(), view_, 0);
    RegCloseKey(parent);
  }
}

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its path with a backslash, so the name follows directly.
  path_ = std::wstring(temp) + UniqueName(L"zyrtest");
  CreateDirectoryW(path_.c_str(), nullptr);
}

void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  Halden::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (find) {
    do {
      std::wstring name = data.cFileName;
      // These entries stand for the folder itself and its parent; following them would recurse
      // without end or delete outside the folder.
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      // A read-only file cannot be deleted, so its attributes are reset first. The folder test
      // below still uses the attributes found by the search.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.Get(), &data));
  }
  // RemoveDirectoryW takes only an empty folder, so the contents have to go first.
  RemoveDirectoryW(folder.c_str());
}

TempFolder::~TempFolder() { DeleteTree(path_); }

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  Halden::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  // A folder that cannot be searched gives the same empty list as one without entries.
  if (!find) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find.Get(), &data));
  return names;
}

SERVICE_STATUS_PROCESS ServiceStatus(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                            &needed)) {
    // A failed query gives all zeros, and a state of 0 is none of the service states, so it cannot
    // pass for stopped or running.
    return SERVICE_STATUS_PROCESS{};
  }
  return status;
}

namespace {

std::vector<std::wstring> LogFileNames(const std::wstring& logFolder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found = {};
  Halden::UniqueFindHandle find(FindFirstFileW((logFolder + L"\\*.log").c_str(), &found));
  if (!find) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(find.Get(), &found));
  return names;
}

}  // namespace

std::vector<std::wstring> LogTextsIn(const std::wstring& logFolder, DWORD processId) {
  wchar_t tag[32] = {};
  // The id is padded to five places: 42 gives "[PID:   42 ". The space after it keeps 12345 from
  // matching 123456.
  wsprintfW(tag, L"[PID:%5d ", static_cast<int>(processId));
  std::vector<std::wstring> texts;
  for (const std::wstring& name : LogFileNames(logFolder)) {
    std::string bytes;
    if (!ReadFileBytes(logFolder + L"\\" + name, &bytes)) continue;
    // The files are read as UTF-16, two bytes to a character; an odd last byte is dropped.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    // A text that ends with a line feed of its own ends its line without a
    // carriage return.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find(L'\n', start);
      if (end == std::wstring::npos) end = text.size();
      std::wstring line = text.substr(start, end - start);
      if (!line.empty() && line.back() == L'\r') line.pop_back();
      start = end + 1;
      if (line.find(tag) == std::wstring::npos) continue;
      // The message starts after the last marker, which is three characters long: "[PID:   42 x]$
      // done" gives "done". A line without the marker is kept whole.
      const size_t at = line.rfind(L"]$ ");
      texts.push_back(at == std::wstring::npos ? line : line.substr(at + 3));
    }
  }
  return texts;
}

void DeleteLogFiles(const std::wstring& logFolder) {
  // The names are collected before the first deletion, so no search is open on the folder while
  // its files go.
  for (const std::wstring& name : LogFileNames(logFolder)) DeleteFileW((logFolder + L"\\" + name).c_str());
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  Halden::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // A write that stores fewer bytes than given counts as a failure.
  return WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  // Sharing for writing and deletion lets a log be read while another process still has it open.
  Halden::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  DWORD size = GetFileSize(file.Get(), nullptr);
  bytes->assign(size, '\0');
  DWORD read = 0;
  // The string already has the file's size, so ReadFile fills it in place; a shorter read counts
  // as a failure, and an empty file succeeds with an empty string.
  return ReadFile(file.Get(), &(*bytes)[0], size, &read, nullptr) && read == size;
}

}  // namespace ZyrTest
