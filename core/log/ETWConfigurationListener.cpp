/*
 * Turns an enable or level change into calls on one logger, then lets registry values override it.
 * A change first sets the logger to the values passed in; then the provider key, its group subkey
 * and its log-name subkey are read in turn, a later one overwriting an earlier one. SetLogger has
 * to come first, since a change that arrives without a logger is dropped.
 */
#include "log/ETWConfigurationListener.h"

#include "log/LogConstants.h"
#include "registry/RegKey.h"

namespace ETWLogging {

CETWConfigurationListener::CETWConfigurationListener(const internal::ETWAppProperties& properties)
    : properties_(properties) {}

bool CETWConfigurationListener::SetLogger(CLoggingIf* logger) {
  if (logger == nullptr || logger_ != nullptr) return false;
  logger_ = logger;
  return true;
}

bool CETWConfigurationListener::GetProviderKey(HKEY* root, std::wstring* keyPath) {
  *root = properties_.Root();
  *keyPath = properties_.ProviderKey();
  return !keyPath->empty();
}

void CETWConfigurationListener::OnConfigurationChange(bool enable, LogLevel level, ULONG flags) {
  if (logger_ == nullptr) return;
  logger_->SetEnabled(enable);
  logger_->SetSeverity(level);

  HKEY root = nullptr;
  std::wstring providerKey;
  if (!GetProviderKey(&root, &providerKey)) return;
  std::wstring groupName;
  logger_->GetGroupName(&groupName);
  std::wstring logName;
  logger_->GetLogName(&logName);
  ApplyRegistrySettings(root, providerKey);
  if (!groupName.empty()) ApplyRegistrySettings(root, providerKey + L"\\" + groupName);
  // With group "Net" and module "core" the log name is "Net\core", so this key lies below the
  // group's and is read after it.
  if (!logName.empty()) ApplyRegistrySettings(root, providerKey + L"\\" + logName);
}

bool CETWConfigurationListener::ApplyRegistrySettings(HKEY root, const std::wstring& keyPath) {
  Halden::CRegKey key;
  if (key.Open(root, keyPath.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
  DWORD value = 0;
  if (key.QueryDWORDValue(kValueProviderEnable, &value) == ERROR_SUCCESS) logger_->SetEnabled(value != 0);
  if (key.QueryDWORDValue(kValueProviderSeverity, &value) == ERROR_SUCCESS) logger_->SetSeverity(value);
  return true;
}

}  // namespace ETWLogging
