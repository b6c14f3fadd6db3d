#pragma once
// ETWLogging::CDefaultLogBuilder: picks the text-file logger when the
// mechanism is 1 (forced, or the scrambled "Logging Mechanism" value), else
// the ETW logger.

#include "log/LogBuilderIf.h"

namespace ETWLogging {

class CDefaultLogBuilder : public CLogBuilderIf_ex {
 public:
  // The module's builder, created on first use and kept. A test may install
  // its own with SetModuleBuilder before the module's first log call.
  static CLogBuilderIf* GetModuleBuilder();
  // Returns the builder installed before; null restores the default.
  static CLogBuilderIf* SetModuleBuilder(CLogBuilderIf* builder);

  bool Build(const wchar_t* groupName, HMODULE module, const wchar_t* hostName, int mechanismOverride,
             CLoggingIf** logger, Halden::CRegKey* registryKey) override;
  bool BuildEx(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
               int mechanismOverride, CLoggingIf** logger, Halden::CRegKey* registryKey) override;

  // The mechanism that BuildEx uses: 1 for the text-file logger.
  static DWORD ReadMechanism(int mechanismOverride, Halden::CRegKey* registryKey);

 protected:
  // Creates the logger for a mechanism without throwing; null on failure.
  virtual CLoggingIf* CreateLogger(DWORD mechanism);
};

}  // namespace ETWLogging
