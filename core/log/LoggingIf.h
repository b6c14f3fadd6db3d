#pragma once
// The logger interfaces: every logger of this library implements CLoggingIf;
// the ETW logger also implements the extended CLoggingIf_ex.

#include <windows.h>
// urlmon.h maps IsLoggingEnabled to IsLoggingEnabledW, which would rename the
// interface's operation in some translation units and not in others. Take
// the header once here and drop the macro; its include guard keeps it away.
#include <urlmon.h>
#undef IsLoggingEnabled

#include <cstdarg>
#include <string>

#include "log/Log.h"

namespace ETWLogging {

class CLoggingIf;

// Receives enable and level changes for one logger (trace sessions, registry).
class LoggingConfigListenerIf {
 public:
  virtual ~LoggingConfigListenerIf() = default;
  virtual void OnConfigurationChange(bool enable, LogLevel level, ULONG flags) = 0;
  virtual bool SetLogger(CLoggingIf* logger) = 0;
  virtual bool GetProviderKey(HKEY* root, std::wstring* keyPath) = 0;
  virtual bool ApplyRegistrySettings(HKEY root, const std::wstring& keyPath) = 0;
};

class CLoggingIf {
 public:
  // Capacity of the level operations' buffer, in characters (terminator included).
  static constexpr size_t kLevelBufferChars = 4160;

  virtual ~CLoggingIf() = default;
  virtual int Init(const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
                   LoggingConfigListenerIf* listener) = 0;
  virtual int Activate() = 0;
  virtual void GetLogName(std::wstring* name) {}
  virtual void GetGroupName(std::wstring* name) {}
  virtual int Deactivate() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool IsLoggingEnabled() = 0;
  virtual void LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                          const wchar_t* format, va_list args) = 0;
  virtual int Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level,
                    const wchar_t* text) = 0;
  virtual bool IsEnabled(LogLevel level) = 0;
  virtual void SetMaxEntries(unsigned count) = 0;
  virtual unsigned GetMaxEntries() = 0;
  virtual void SetMaxSize(unsigned bytes) = 0;
  virtual unsigned GetMaxSize() = 0;
  virtual LogLevel SetSeverity(LogLevel level) = 0;
  virtual LogLevel GetSeverity() = 0;
  virtual long AddRef() { return 0; }
  virtual long Release() { return 0; }
  virtual void LogNormal(const wchar_t* sourceFile, const wchar_t* function, int line, const wchar_t* format, ...);
  virtual void LogError(const wchar_t* sourceFile, const wchar_t* function, int line, const wchar_t* format, ...);
  virtual void LogWarning(const wchar_t* sourceFile, const wchar_t* function, int line, const wchar_t* format, ...);
  virtual void LogCritical(const wchar_t* sourceFile, const wchar_t* function, int line, const wchar_t* format, ...);
  virtual void LogInformation(const wchar_t* sourceFile, const wchar_t* function, int line,
                              const wchar_t* format, ...);

 protected:
  // Formats into kLevelBufferChars (cut at kLevelBufferChars - 1) and calls
  // Write without a level test.
  void WriteLevelV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                   const wchar_t* format, va_list args);
};

class CLoggingIf_ex : public CLoggingIf {
 public:
  virtual int InitEx(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                     const wchar_t* hostName, LoggingConfigListenerIf* listener) = 0;
  virtual int WriteEx(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                      const wchar_t* text) = 0;
};

}  // namespace ETWLogging
