#pragma once
// Halden::SystemFileVersionInfo: the version resource of a file in the
// system folder (FOLDERID_System).

#include <memory>
#include <string>

#include "system/FileVersionInfo.h"
#include "system/ShlObjAPI.h"

namespace Halden {

class SystemFileVersionInfo : public FileVersionInfo {
 public:
  // A shell object of its own is made when none is given.
  explicit SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell = nullptr);

  // Loads the file of that name in the system folder; false when the system
  // folder cannot be found.
  bool Load(const wchar_t* fileName) override;

 private:
  bool GetSystemFolder(std::wstring* folder);

  std::shared_ptr<ShlObjAPI> shell_;
  std::wstring systemFolder_;  // with a trailing backslash once known
};

}  // namespace Halden
