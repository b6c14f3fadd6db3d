#pragma once
// ETWLogging::CETWConfigurationListener: applies enable and level changes to
// the ETW logger it serves, from trace sessions and from the plain DWORD
// values "Enable" and "Severity" under the provider key, the provider key's
// group subkey and its log-name subkey (the most specific wins).

#include "log/ETWAppProperties.h"
#include "log/LoggingIf.h"

namespace ETWLogging {

class CETWConfigurationListener : public LoggingConfigListenerIf {
 public:
  explicit CETWConfigurationListener(const internal::ETWAppProperties& properties);

  void OnConfigurationChange(bool enable, LogLevel level, ULONG flags) override;
  // False when a logger is already set or none is given.
  bool SetLogger(CLoggingIf* logger) override;
  bool GetProviderKey(HKEY* root, std::wstring* keyPath) override;
  // True when the key opened (its values, where readable, were applied).
  bool ApplyRegistrySettings(HKEY root, const std::wstring& keyPath) override;

 private:
  internal::ETWAppProperties properties_;
  CLoggingIf* logger_ = nullptr;
};

}  // namespace ETWLogging
