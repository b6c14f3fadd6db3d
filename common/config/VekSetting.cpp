#include "config/VekSetting.h"

#include "config/VekRegistry.h"

CVekSetting::CVekSetting(std::shared_ptr<CYXReg> reg) : reg_(reg ? std::move(reg) : std::make_shared<CYXReg>()) {}

CVekSetting::~CVekSetting() = default;

int CVekSetting::GetInstallerFolder(std::wstring& folder) {
  return reg_->Read(Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir, folder);
}

int CVekSetting::GetInstallerPath(std::wstring& path) {
  return ProgramPath(Vek::kInstallerSettingsKeyPath, Vek::kInstallerFileName, path);
}

int CVekSetting::GetUpdateManagerFolder(std::wstring& folder) {
  return reg_->Read(Vek::kUpdateManagerSettingsKeyPath, Vek::kValueInstallDir, folder);
}

int CVekSetting::GetUpdateUtilityPath(std::wstring& path) {
  return ProgramPath(Vek::kUpdateManagerSettingsKeyPath, Vek::kUpdateUtilityFileName, path);
}

int CVekSetting::GetVekAffid(std::wstring& affid) {
  return reg_->Read(Vek::kQueryParamsKeyPath, Vek::kValueAffid, affid);
}

int CVekSetting::ProgramPath(const wchar_t* keyPath, const wchar_t* fileName, std::wstring& path) {
  std::wstring folder;
  // An empty folder would give "\<program>" at the root of the current drive.
  if (reg_->Read(keyPath, Vek::kValueInstallDir, folder) != ERROR_SUCCESS || folder.empty()) return ERROR_CANTREAD;
  // The folder is used as stored: a trailing backslash gives a doubled
  // separator, which the file system accepts.
  path = folder + L"\\" + fileName;
  return ERROR_SUCCESS;
}
