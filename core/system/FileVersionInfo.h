#pragma once
// Halden::FileVersionInfo: the version resource of one file and its strings.

#include <windows.h>

#include <string>
#include <vector>

namespace Halden {

class FileVersionInfo {
 public:
  FileVersionInfo() = default;
  FileVersionInfo(const FileVersionInfo&) = delete;
  FileVersionInfo& operator=(const FileVersionInfo&) = delete;
  virtual ~FileVersionInfo() = default;

  // False when a resource is already loaded or the file has none.
  virtual bool Load(const wchar_t* fileName);

  // The value from the first language and code page of the translation list
  // that has it; empty when none has it or nothing is loaded.
  virtual std::wstring GetString(const wchar_t* valueName);

  bool IsLoaded() const { return loaded_; }

 private:
  std::vector<BYTE> data_;
  bool loaded_ = false;
};

}  // namespace Halden
