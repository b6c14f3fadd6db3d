#pragma once
// The logger builder interfaces: a builder creates and initialises the
// module's logger from the logging names and the logging mechanism.

#include <windows.h>

#include "log/LoggingIf.h"

namespace Halden {
class CRegKey;
}

namespace ETWLogging {

class CLogBuilderIf {
 public:
  virtual ~CLogBuilderIf() = default;
  // True with a new, initialised logger in *logger (which must be null on
  // entry). registryKey, when given, is read for "Logging Mechanism" instead
  // of the logging key.
  virtual bool Build(const wchar_t* groupName, HMODULE module, const wchar_t* hostName, int mechanismOverride,
                     CLoggingIf** logger, Halden::CRegKey* registryKey) = 0;
};

class CLogBuilderIf_ex : public CLogBuilderIf {
 public:
  virtual bool BuildEx(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                       const wchar_t* hostName, int mechanismOverride, CLoggingIf** logger,
                       Halden::CRegKey* registryKey) = 0;
};

}  // namespace ETWLogging
