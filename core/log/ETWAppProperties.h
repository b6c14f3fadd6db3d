#pragma once
// ETWLogging::internal::ETWAppProperties: the settings of one ETW logging
// application: built in for "VEK", read from the registry for any other
// application (and for "VEK" too when its registry key exists).

#include <windows.h>

#include <string>

namespace Halden {
class CRegKey;
}

namespace ETWLogging {
namespace internal {

class ETWAppProperties {
 public:
  ETWAppProperties() = default;
  ETWAppProperties(const ETWAppProperties&) = default;
  ETWAppProperties& operator=(const ETWAppProperties&) = default;
  virtual ~ETWAppProperties() = default;

  // False when already loaded, or when the application's settings cannot be
  // had (no common data folder, unknown application without registry key,
  // a registry subkey or value missing).
  virtual bool Load(const wchar_t* applicationName);
  // The all-users application-data folder, created when missing; 0 or 87.
  virtual int GetCommonDataFolder(std::wstring* folder);
  virtual bool LoadFromRegistry(const std::wstring& commonDataFolder, Halden::CRegKey& applicationKey);
  virtual bool LoadBuiltIn(const std::wstring& commonDataFolder);
  virtual void GetTraceFileName(std::wstring* name);
  virtual void GetRegistryRoot(std::wstring* root);
  // Registry root, "\", application name, and "\" + subkey when given.
  virtual void ComposeKeyPath(std::wstring* path, const wchar_t* subkey);

  const std::wstring& ApplicationName() const { return applicationName_; }
  const std::wstring& CommonDataFolder() const { return commonDataFolder_; }
  const GUID& SessionGuid() const { return sessionGuid_; }
  const std::wstring& SessionName() const { return sessionName_; }
  const GUID& ProviderGuid() const { return providerGuid_; }
  const std::wstring& OwnerMutexName() const { return ownerMutexName_; }
  const std::wstring& LogFolder() const { return logFolder_; }
  const std::wstring& TraceFolder() const { return traceFolder_; }
  const std::wstring& TraceFile() const { return traceFile_; }
  const std::wstring& ControllerPath() const { return controllerPath_; }
  HKEY Root() const { return root_; }
  const std::wstring& ApplicationKey() const { return applicationKey_; }
  const std::wstring& ControllerKey() const { return controllerKey_; }
  const std::wstring& ProviderKey() const { return providerKey_; }
  const std::wstring& ConfigurationKey() const { return configurationKey_; }

 private:
  std::wstring applicationName_;
  std::wstring commonDataFolder_;
  GUID sessionGuid_ {};
  std::wstring sessionName_;
  GUID providerGuid_ {};
  std::wstring ownerMutexName_;
  std::wstring logFolder_;
  std::wstring traceFolder_;
  std::wstring traceFile_;
  std::wstring controllerPath_;
  HKEY root_ = HKEY_LOCAL_MACHINE;
  std::wstring applicationKey_;
  std::wstring controllerKey_;
  std::wstring providerKey_;
  std::wstring configurationKey_;
};

}  // namespace internal
}  // namespace ETWLogging
