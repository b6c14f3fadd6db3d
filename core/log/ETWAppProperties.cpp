#include "log/ETWAppProperties.h"

#include <shlobj.h>

#include "log/LogConstants.h"
#include "registry/ObfuscatedRegKey.h"
#include "registry/RegKey.h"

namespace ETWLogging {
namespace internal {

bool ETWAppProperties::Load(const wchar_t* applicationName) {
  if (!applicationName_.empty()) return false;
  applicationName_ =
      (applicationName != nullptr && applicationName[0] != L'\0') ? applicationName : kDefaultApplicationName;

  std::wstring commonDataFolder;
  if (GetCommonDataFolder(&commonDataFolder) != 0) return false;

  std::wstring applicationKeyPath;
  ComposeKeyPath(&applicationKeyPath, nullptr);
  Halden::CRegKey applicationKey;
  if (applicationKey.Open(HKEY_LOCAL_MACHINE, applicationKeyPath.c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS) {
    return LoadFromRegistry(commonDataFolder, applicationKey);
  }
  return LoadBuiltIn(commonDataFolder);
}

int ETWAppProperties::GetCommonDataFolder(std::wstring* folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                              path))) {
    return ERROR_INVALID_PARAMETER;
  }
  *folder = path;
  return 0;
}

bool ETWAppProperties::LoadBuiltIn(const std::wstring& commonDataFolder) {
  if (_wcsicmp(applicationName_.c_str(), kDefaultApplicationName) != 0) return false;
  commonDataFolder_ = commonDataFolder;
  sessionGuid_ = kVekSessionGuid;
  sessionName_ = kVekSessionName;
  providerGuid_ = kVekProviderGuid;
  ownerMutexName_ = kVekOwnerMutexName;
  logFolder_ = commonDataFolder + kDefaultLogPath;
  traceFolder_ = commonDataFolder + kDefaultEtlPath;
  std::wstring traceFileName;
  GetTraceFileName(&traceFileName);
  traceFile_ = traceFolder_ + L"\\" + traceFileName;
  controllerPath_.clear();
  root_ = HKEY_LOCAL_MACHINE;
  applicationKey_ = Halden::kLoggingKeyPath;
  controllerKey_ = applicationKey_ + L"\\" + kSubkeyController;
  providerKey_ = applicationKey_ + L"\\" + kSubkeyProvider;
  configurationKey_ = applicationKey_;
  return true;
}

bool ETWAppProperties::LoadFromRegistry(const std::wstring& commonDataFolder, Halden::CRegKey& applicationKey) {
  // The subkeys hold scrambled values only.
  Halden::CObfuscatedRegKey session;
  Halden::CObfuscatedRegKey provider;
  Halden::CObfuscatedRegKey controller;
  HKEY parent = applicationKey.GetHandle();
  if (session.Open(parent, kSubkeySession, KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
  if (provider.Open(parent, kSubkeyProvider, KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
  if (controller.Open(parent, kSubkeyController, KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;

  commonDataFolder_ = commonDataFolder;
  root_ = HKEY_LOCAL_MACHINE;
  ComposeKeyPath(&applicationKey_, nullptr);
  ComposeKeyPath(&controllerKey_, kSubkeyController);
  ComposeKeyPath(&providerKey_, kSubkeyProvider);
  configurationKey_ = applicationKey_;

  std::wstring logPath;
  if (applicationKey.QueryStringValue(kValueLogPath, &logPath) != ERROR_SUCCESS) logPath = kDefaultLogPath;
  std::wstring etlPath;
  if (applicationKey.QueryStringValue(kValueEtlPath, &etlPath) != ERROR_SUCCESS) etlPath = kDefaultEtlPath;
  logFolder_ = commonDataFolder + logPath;
  traceFolder_ = commonDataFolder + etlPath;
  std::wstring traceFileName;
  GetTraceFileName(&traceFileName);
  traceFile_ = traceFolder_ + L"\\" + traceFileName;

  if (controller.QueryStringValue(kValueControllerPath, &controllerPath_) != ERROR_SUCCESS) return false;
  if (controller.QueryStringValue(kValueOwnerMutexName, &ownerMutexName_) != ERROR_SUCCESS) return false;
  if (session.QueryGUIDValue(kValueSessionIdGuid, &sessionGuid_) != ERROR_SUCCESS) return false;
  if (session.QueryStringValue(kValueSessionName, &sessionName_) != ERROR_SUCCESS) return false;
  if (provider.QueryGUIDValue(kValueProviderGuid, &providerGuid_) != ERROR_SUCCESS) return false;
  return true;
}

void ETWAppProperties::GetTraceFileName(std::wstring* name) { *name = kTraceFileName; }

void ETWAppProperties::GetRegistryRoot(std::wstring* root) { *root = kApplicationsRegistryRoot; }

void ETWAppProperties::ComposeKeyPath(std::wstring* path, const wchar_t* subkey) {
  std::wstring root;
  GetRegistryRoot(&root);
  *path = root + L"\\" + applicationName_;
  if (subkey != nullptr) {
    *path += L"\\";
    *path += subkey;
  }
}

}  // namespace internal
}  // namespace ETWLogging
