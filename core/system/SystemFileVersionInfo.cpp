#include "system/SystemFileVersionInfo.h"

#include <knownfolders.h>

#include "system/UniqueHandle.h"

namespace Halden {

SystemFileVersionInfo::SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell)
    : shell_(shell ? std::move(shell) : std::make_shared<ShlObjAPI>()) {}

bool SystemFileVersionInfo::GetSystemFolder(std::wstring* folder) {
  if (systemFolder_.empty()) {
    UniqueCoTaskString path;
    if (FAILED(shell_->GetKnownFolderPath(FOLDERID_System, 0, nullptr, path.Put())) || !path ||
        path.Get()[0] == L'\0') {
      // No fallback to a guessed folder: a file of that name at the root of
      // the current drive is not the system's file.
      return false;
    }
    systemFolder_ = path.Get();
    if (systemFolder_.back() != L'\\') systemFolder_ += L'\\';
  }
  *folder = systemFolder_;
  return true;
}

bool SystemFileVersionInfo::Load(const wchar_t* fileName) {
  if (fileName == nullptr || IsLoaded()) return false;
  std::wstring path;
  if (!GetSystemFolder(&path)) return false;
  path += fileName;
  return FileVersionInfo::Load(path.c_str());
}

}  // namespace Halden
