#pragma once
// What the stand-ins of the maker's programs share: their own folder, the
// small configuration files a test leaves beside them ("name=value" lines of
// narrow text) and the records they write for the test (UTF-16LE text,
// written to a side file and renamed into place, so that a reader never sees
// half of one).

#include <windows.h>

#include <cstdlib>
#include <string>

namespace ZyrStandIn {

// The program's own path; empty when it cannot be read.
inline std::wstring OwnPath() {
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  return std::wstring(module, length);
}

// The program's own folder with its final backslash; empty when unknown.
inline std::wstring OwnFolder() {
  std::wstring folder = OwnPath();
  const size_t separator = folder.find_last_of(L'\\');
  return separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator + 1);
}

// The first 4 KiB of a file; empty when there is no such file.
inline std::string ReadSmallFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char buffer[4096] = {};
  DWORD read = 0;
  ReadFile(file, buffer, sizeof(buffer) - 1, &read, nullptr);
  CloseHandle(file);
  return std::string(buffer, read);
}

inline bool ConfigText(const std::string& config, const std::string& name, std::string* value) {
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

inline DWORD ConfigNumber(const std::string& config, const std::string& name, DWORD fallback) {
  std::string text;
  if (!ConfigText(config, name, &text)) return fallback;
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

inline void WriteRecord(const std::wstring& path, const std::wstring& record) {
  const std::wstring side = path + L".part";
  HANDLE file = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace ZyrStandIn
