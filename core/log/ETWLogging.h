#pragma once
// ETWLogging::CETWLogging: the ETW logger. A classic (MOF) trace provider
// that sends each accepted record as one event to whichever trace session
// enables the provider; it writes nothing to disk itself.

#include <windows.h>
#include <evntrace.h>
#include <wmistr.h>

#include <atomic>
#include <memory>
#include <string>

#include "log/ETWAppProperties.h"
#include "log/ETWLogRecord.h"
#include "log/ETWTraceApi.h"
#include "log/LoggingIf.h"

namespace ETWLogging {

class CETWLogging : public CLoggingIf_ex {
 public:
  // Event header (EVENT_TRACE_HEADER and one MOF_FIELD) as sent.
  struct EventHeader {
    EVENT_TRACE_HEADER header;
    MOF_FIELD data;
  };
  static constexpr ULONG kEventFlags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;

  explicit CETWLogging(const internal::ETWTraceApi& api = internal::ETWTraceApi::System());
  CETWLogging(const CETWLogging&) = delete;
  CETWLogging& operator=(const CETWLogging&) = delete;
  ~CETWLogging() override;

  // CLoggingIf
  int Init(const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
           LoggingConfigListenerIf* listener) override;
  int Activate() override;
  void GetLogName(std::wstring* name) override;
  void GetGroupName(std::wstring* name) override;
  int Deactivate() override;
  void SetEnabled(bool enabled) override;
  bool IsLoggingEnabled() override;
  void LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                  const wchar_t* format, va_list args) override;
  int Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level,
            const wchar_t* text) override;
  bool IsEnabled(LogLevel level) override;
  void SetMaxEntries(unsigned count) override;
  unsigned GetMaxEntries() override;
  void SetMaxSize(unsigned bytes) override;
  unsigned GetMaxSize() override;
  LogLevel SetSeverity(LogLevel level) override;
  LogLevel GetSeverity() override;

  // CLoggingIf_ex. A listener given to InitEx/Init is owned by the logger.
  int InitEx(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
             LoggingConfigListenerIf* listener) override;
  int WriteEx(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
              const wchar_t* text) override;

  // Whether handle is a usable trace-logger handle.
  virtual bool IsSessionHandle(TRACEHANDLE handle);
  // A request from a trace session (enable 4, disable 5); 0 or a Win32 code.
  virtual ULONG ControlCallback(WMIDPREQUESTCODE requestCode, PVOID buffer);
  virtual void SetEventGuid();
  // The file name of module (null: the program), without folder.
  virtual void GetModuleName(std::wstring* name, HMODULE module, bool stripExtension);
  virtual void ComposeLogName();
  virtual int Unregister();
  virtual int Stop();
  // Level 6 is sent as 3.
  virtual LogLevel MapLevel(LogLevel level);
  virtual void FillRecord(const wchar_t* sourceFile, const wchar_t* function, int line,
                          internal::ETWLogRecord* record);

  // The control callback registered with the system.
  static ULONG WINAPI ControlCallbackEntry(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* bufferSize,
                                           PVOID buffer);

  const internal::ETWAppProperties& GetProperties() const { return properties_; }
  TRACEHANDLE GetSessionHandle() const;
  bool IsRegistered() const { return registered_.load(); }
  const GUID& GetEventGuid() const { return eventGuid_; }

 private:
  const internal::ETWTraceApi& api_;
  std::atomic<bool> registered_{false};
  DWORD processId_ = 0;
  GUID eventGuid_{};
  std::unique_ptr<LoggingConfigListenerIf> listener_;
  // Changed by the control callback on a system thread while log calls read
  // them; the 64-bit handle would tear with plain access in a 32-bit process.
  std::atomic<bool> enabled_{true};
  std::atomic<LogLevel> severity_{LOG_LEVEL_INFORMATION};
  volatile LONG64 sessionHandle_ = 0;
  std::wstring groupName_;
  bool hasGroupName_ = false;
  std::wstring hostName_;
  bool hasHostName_ = false;
  std::wstring programFileName_;
  std::wstring moduleName_;
  std::wstring logName_;
  std::wstring moduleFileName_;
  std::wstring moduleVersion_;
  TRACEHANDLE registrationHandle_ = 0;
  internal::ETWAppProperties properties_;
  CRITICAL_SECTION lock_;
};

namespace internal {

// "a, b, c, d" (four numbers separated by commas) becomes "a.b.c.d"; any
// other text is kept.
std::wstring NormalizeFileVersion(const std::wstring& text);

// The file name and "FileVersion" of the module that holds this code,
// computed once per module.
const std::wstring& GetCodeModuleFileName();
const std::wstring& GetCodeModuleVersion();

}  // namespace internal

}  // namespace ETWLogging
