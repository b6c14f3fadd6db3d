#pragma once
// CVekSetting: three facts from the registry trees of the maker's suite, its
// shared installer and its update manager (HKLM, 64-bit view under WOW64):
// the two install folders and the suite's affid query parameter. Read-only,
// nothing cached. Results are CYXReg's; the derived program paths return 1012
// when the folder is missing or empty (no path is formed from an empty folder).

#include <memory>
#include <string>

#include "config/YXReg.h"

class CVekSetting {
 public:
  // A null accessor is replaced by one of its own.
  explicit CVekSetting(std::shared_ptr<CYXReg> reg);
  CVekSetting(const CVekSetting&) = delete;
  CVekSetting& operator=(const CVekSetting&) = delete;
  virtual ~CVekSetting();

  virtual int GetInstallerFolder(std::wstring& folder);
  // Installer folder + "\" + "vqinst.exe".
  virtual int GetInstallerPath(std::wstring& path);
  virtual int GetUpdateManagerFolder(std::wstring& folder);
  // Update-manager folder + "\" + "vqupdutl.exe".
  virtual int GetUpdateUtilityPath(std::wstring& path);
  virtual int GetVekAffid(std::wstring& affid);

 private:
  int ProgramPath(const wchar_t* keyPath, const wchar_t* fileName, std::wstring& path);

  std::shared_ptr<CYXReg> reg_;
};
