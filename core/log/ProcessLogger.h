#pragma once
// ProcessLogger: the one logger holder of this module (program or DLL),
// created and built on the module's first log call, destroyed at module
// exit. The log front ends of Log.h reach it through GetProcessLogger.

#include <windows.h>

#include <cstdarg>

#include "log/LoggingIf.h"
#include "log/RundownProtection.h"

namespace Halden {
class ILoggingHandler;
}
namespace ETWLogging {
class CLogBuilderIf;
}

class ProcessLogger {
 public:
  // builder: null for the module's builder; bridge: the library handler
  // registered once a logger exists (null for the module's
  // ETWLogging::CHaldenLogHandler).
  explicit ProcessLogger(ETWLogging::CLogBuilderIf* builder = nullptr,
                         Halden::ILoggingHandler* bridge = nullptr) noexcept;
  ProcessLogger(const ProcessLogger&) = delete;
  ProcessLogger& operator=(const ProcessLogger&) = delete;
  // Unregisters the recorded library handler and destroys the logger.
  ~ProcessLogger();

  // Builds the logger (with the application name, then without); on failure
  // the holder keeps no logger.
  void Build(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
             int mechanismOverride);

  bool IsEnabled(LogLevel level);
  // 1627 without a logger; Activate's result when not 0; 0 after a write
  // through the extended interface; else the write's result.
  int LogFormat1(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                 const wchar_t* format, ...);
  int LogFormat2(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                 const wchar_t* format, ...);
  int LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                 const wchar_t* format, va_list args);
  // The write path of a logger without the extended interface: no level
  // test; a text over 4160 characters is cut to 2080.
  int FormatAndWrite(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                     const wchar_t* format, va_list args);
  // The library bridge's path: 1627 without a logger, else Activate, then
  // WriteEx or Write.
  int Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level, const wchar_t* text);

  ETWLogging::CLoggingIf* GetLogger() const { return logger_; }
  Halden::ILoggingHandler* GetLibraryHandler() const { return libraryHandler_; }
  // Unregisters the recorded library handler and forgets it.
  void ReleaseLibraryHandler();

  // Module-wide: every use of the module's holder happens inside a
  // reference on this rundown, so that module exit can destroy it safely.
  static Halden::internal::CRundownProtection& Rundown();
  // The module's holder when it exists (built, or being built by this
  // thread); never builds one.
  static ProcessLogger* GetExisting();
  // Module exit (run by a static destructor): refuses further log calls,
  // waits for running ones, ends the bridge's registration and destroys the
  // holder. Log calls after it write nothing.
  static void CloseModule();

 private:
  ETWLogging::CLogBuilderIf* builder_;
  Halden::ILoggingHandler* bridge_;
  ETWLogging::CLoggingIf* logger_ = nullptr;
  ETWLogging::CLoggingIf_ex* loggerEx_ = nullptr;
  Halden::ILoggingHandler* libraryHandler_ = nullptr;
};

// The module's holder, created and built with these names on the first call;
// later calls ignore their arguments. Null when the holder could not be
// allocated, after module exit began, or for a log call made by the building
// itself. An exception of the creation reaches the caller (the front ends
// drop it) and the next call tries again.
ProcessLogger* GetProcessLogger(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                                const wchar_t* hostName, int mechanismOverride);
