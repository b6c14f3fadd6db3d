/*
 * Turns accepted log calls into trace events and takes its on/off state and level from control
 * requests. InitEx loads settings, names and listener before Activate registers
 * ControlCallbackEntry. From then on a session's enable request claims sessionHandle_ and goes
 * through the listener to SetEnabled and SetSeverity. LogFormatV and Write end in WriteEx, which
 * tests those values, serializes a record and passes it to traceEvent with the claimed handle. Log
 * calls and the callback share the atomics and the interlocked handle; lock_ guards registration.
 */
#include "system/LastError.h"
#include "log/ETWLogging.h"

#include <cwctype>
#include <new>
#include <vector>

#include "log/LogConstants.h"
#include "log/ETWConfigurationListener.h"
#include "system/FormatString.h"
#include "log/GrowableBuffer.h"

namespace ETWLogging {

namespace internal {

std::wstring NormalizeFileVersion(const std::wstring& text) {
  unsigned parts[4] = {};
  size_t position = 0;
  for (int part = 0; part < 4; ++part) {
    while (position < text.size() && text[position] == L' ') ++position;
    const size_t digits = position;
    unsigned long long value = 0;
    while (position < text.size() && text[position] >= L'0' && text[position] <= L'9') {
      value = value * 10 + static_cast<unsigned>(text[position] - L'0');
      // Tested after every digit, so value is at most 42949672959 at this point and cannot wrap in
      // 64 bits.
      if (value > 0xFFFFFFFFull) return text;
      ++position;
    }
    if (position == digits) return text;
    parts[part] = static_cast<unsigned>(value);
    while (position < text.size() && text[position] == L' ') ++position;
    if (part < 3) {
      if (position >= text.size() || text[position] != L',') return text;
      ++position;
    }
  }
  if (position != text.size()) return text;
  return Halden::FormatString(L"%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
}

namespace {

struct CodeModuleInfo {
  std::wstring fileName;
  std::wstring version;
};

// Only its address counts: it lies in the module this code is linked into, which
// GetModuleHandleExW can look up from it.
const char g_codeModuleAnchor = 0;

std::wstring ModuleFileName(HMODULE module) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) return std::wstring(path.data(), length);
    // A length equal to the buffer size means the path was cut. From MAX_PATH, 260, the size
    // doubles up to 33280, where this test gives up with an empty name.
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

std::wstring ReadFileVersion(const std::wstring& fileName) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &ignored);
  if (size == 0) return std::wstring();
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(fileName.c_str(), 0, size, data.data())) return std::wstring();
  WORD* translation = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(data.data(), kVersionTranslationQuery, reinterpret_cast<void**>(&translation), &bytes) ||
      translation == nullptr || bytes < 2 * sizeof(WORD)) {
    return std::wstring();
  }
  std::wstring query = Halden::FormatString(kVersionFileVersionQuery, translation[0], translation[1]);
  wchar_t* text = nullptr;
  UINT chars = 0;
  if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &chars) || text == nullptr) {
    return std::wstring();
  }
  return NormalizeFileVersion(text);
}

const CodeModuleInfo& GetCodeModuleInfo() {
  // Never destroyed, so a logger built late in the module's life still
  // finds it.
  static const CodeModuleInfo* info = [] {
    auto* computed = new CodeModuleInfo();
    HMODULE module = nullptr;
    // The unchanged-refcount flag means no reference is taken, so there is nothing to release. If
    // the lookup fails, both strings stay empty and that result is kept.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&g_codeModuleAnchor), &module)) {
      computed->fileName = ModuleFileName(module);
      computed->version = ReadFileVersion(computed->fileName);
    }
    return computed;
  }();
  return *info;
}

}  // namespace

const std::wstring& GetCodeModuleFileName() { return GetCodeModuleInfo().fileName; }
const std::wstring& GetCodeModuleVersion() { return GetCodeModuleInfo().version; }

}  // namespace internal

namespace {

constexpr LogLevel kMaxSeverity = 6;
constexpr UCHAR kHeaderDefaultLevel = 3;
constexpr UCHAR kHeaderMaxLevel = 5;

using Halden::LastErrorOrInternal;

}  // namespace

CETWLogging::CETWLogging(const internal::ETWTraceApi& api) : api_(api) {
  InitializeCriticalSectionAndSpinCount(&lock_, 4000);
}

CETWLogging::~CETWLogging() {
  Deactivate();
  listener_.reset();
  EnterCriticalSection(&lock_);
  if (registrationHandle_ != 0) {
    api_.unregisterTraceGuids(registrationHandle_);
    registrationHandle_ = 0;
  }
  LeaveCriticalSection(&lock_);
  DeleteCriticalSection(&lock_);
}

int CETWLogging::Init(const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
                      LoggingConfigListenerIf* listener) {
  return InitEx(nullptr, groupName, module, hostName, listener);
}

int CETWLogging::InitEx(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                        const wchar_t* hostName, LoggingConfigListenerIf* listener) {
  if (registered_.load()) return Halden::kErrorLoggerAlreadyInitialised;
  if ((groupName != nullptr && groupName[0] == L'\0') || (hostName != nullptr && hostName[0] == L'\0')) {
    return ERROR_INVALID_PARAMETER;
  }
  hasGroupName_ = groupName != nullptr;
  groupName_ = hasGroupName_ ? groupName : L"";
  hasHostName_ = hostName != nullptr;
  hostName_ = hasHostName_ ? hostName : L"";

  if (!properties_.Load(applicationName)) return ERROR_INVALID_PARAMETER;

  GetModuleName(&programFileName_, nullptr, false);
  GetModuleName(&moduleName_, module, true);
  ComposeLogName();

  if (listener != nullptr) {
    // The logger takes ownership only here; an error return above leaves the listener with the
    // caller.
    listener_.reset(listener);
  } else {
    listener_.reset(new CETWConfigurationListener(properties_));
  }
  listener_->SetLogger(this);
  // Logging starts enabled at information level, subject to what the listener makes of the change.
  // The names must already be composed, since the default listener asks for them to find its
  // registry subkeys.
  listener_->OnConfigurationChange(true, LOG_LEVEL_INFORMATION, 0);

  processId_ = GetCurrentProcessId();
  moduleFileName_ = internal::GetCodeModuleFileName();
  moduleVersion_ = internal::GetCodeModuleVersion();
  SetEventGuid();
  return 0;
}

void CETWLogging::SetEventGuid() { eventGuid_ = kEventGuid; }

void CETWLogging::GetModuleName(std::wstring* name, HMODULE module, bool stripExtension) {
  std::wstring path = internal::ModuleFileName(module);
  size_t slash = path.find_last_of(L"\\/");
  *name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (stripExtension) {
    size_t dot = name->find_last_of(L'.');
    if (dot != std::wstring::npos) name->erase(dot);
  }
}

// Group "Net" and module "core" give "Net\core"; without a group the result is "core", without a
// module name "Net".
void CETWLogging::ComposeLogName() {
  logName_ = groupName_;
  if (moduleName_.empty()) return;
  if (!logName_.empty()) logName_ += L"\\";
  logName_ += moduleName_;
}

void CETWLogging::GetLogName(std::wstring* name) { *name = logName_; }
void CETWLogging::GetGroupName(std::wstring* name) { *name = groupName_; }

int CETWLogging::Activate() {
  if (registered_.load()) return 0;
  ULONG result = 0;
  EnterCriticalSection(&lock_);
  if (!registered_.load()) {
    TRACE_GUID_REGISTRATION traceGuid = {&eventGuid_, nullptr};
    TRACEHANDLE handle = 0;
    result = api_.registerTraceGuids(&CETWLogging::ControlCallbackEntry, this, &properties_.ProviderGuid(), 1,
                                     &traceGuid, nullptr, nullptr, &handle);
    if (registrationHandle_ != 0) api_.unregisterTraceGuids(registrationHandle_);
    registrationHandle_ = handle;
    // A failed registration is reported by this first call only.
    registered_.store(true);
  }
  LeaveCriticalSection(&lock_);
  return static_cast<int>(result);
}

int CETWLogging::Deactivate() {
  if (!registered_.load()) return 0;
  int result = Stop();
  if (result != 0) return result;
  // Needed beside the reset in Unregister: after a failed registration no handle is held, so
  // Unregister leaves the flag set and a later Activate would not try again.
  registered_.store(false);
  return 0;
}

int CETWLogging::Stop() {
  // Activate does not undo this: after a restart, logging stays off until an enable request or
  // SetEnabled turns it on.
  SetEnabled(false);
  return Unregister();
}

int CETWLogging::Unregister() {
  int result = 0;
  EnterCriticalSection(&lock_);
  if (registrationHandle_ != 0) {
    result = static_cast<int>(api_.unregisterTraceGuids(registrationHandle_));
    registrationHandle_ = 0;
    registered_.store(false);
  }
  LeaveCriticalSection(&lock_);
  return result;
}

void CETWLogging::SetEnabled(bool enabled) { enabled_.store(enabled); }
bool CETWLogging::IsLoggingEnabled() { return enabled_.load(); }

// With severity 4, levels 4 and up pass; LOG_LEVEL_INFORMATION passes at any severity.
bool CETWLogging::IsEnabled(LogLevel level) {
  return level >= severity_.load() || level == LOG_LEVEL_INFORMATION;
}

// Level 9 is stored as 6 but returned as 9, so the result can differ from GetSeverity. Level 0
// becomes LOG_LEVEL_NORMAL in both.
LogLevel CETWLogging::SetSeverity(LogLevel level) {
  LogLevel stored = level == 0 ? LOG_LEVEL_NORMAL : (level > kMaxSeverity ? kMaxSeverity : level);
  severity_.store(stored);
  return level > kMaxSeverity ? level : stored;
}

LogLevel CETWLogging::GetSeverity() { return severity_.load(); }

void CETWLogging::SetMaxEntries(unsigned) {}
unsigned CETWLogging::GetMaxEntries() { return 0; }
void CETWLogging::SetMaxSize(unsigned) {}
unsigned CETWLogging::GetMaxSize() { return 0; }

LogLevel CETWLogging::MapLevel(LogLevel level) {
  return level == LOG_LEVEL_INFORMATION_EX ? LOG_LEVEL_INFORMATION : level;
}

TRACEHANDLE CETWLogging::GetSessionHandle() const {
  // Exchanging 0 for 0 leaves the value as it is, but reads all 64 bits in one step.
  return static_cast<TRACEHANDLE>(
      InterlockedCompareExchange64(const_cast<volatile LONG64*>(&sessionHandle_), 0, 0));
}

bool CETWLogging::IsSessionHandle(TRACEHANDLE handle) {
  // The last test catches an all-ones handle that was widened from 32 bits and so differs from the
  // 64-bit -1.
  return handle != 0 && handle != static_cast<TRACEHANDLE>(-1) && handle != 0xFFFFFFFFull;
}

ULONG WINAPI CETWLogging::ControlCallbackEntry(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* bufferSize,
                                               PVOID buffer) {
  if (context == nullptr) return ERROR_INVALID_PARAMETER;
  // Exceptions must not unwind into the system code that makes this call, so they become an error
  // code.
  try {
    return static_cast<CETWLogging*>(context)->ControlCallback(requestCode, buffer);
  } catch (...) {
    return Halden::kErrorCallbackException;
  }
}

ULONG CETWLogging::ControlCallback(WMIDPREQUESTCODE requestCode, PVOID buffer) {
  switch (requestCode) {
    case WMI_ENABLE_EVENTS: {
      TRACEHANDLE handle = api_.getTraceLoggerHandle(buffer);
      if (!IsSessionHandle(handle)) return LastErrorOrInternal();
      // Claims the slot only while it is 0 and returns what was there. If session 5 holds it, a
      // request from 7 gets 5 back and is ignored; a repeat from 5 goes on, so that session can
      // change its level.
      LONG64 held = InterlockedCompareExchange64(&sessionHandle_, static_cast<LONG64>(handle), 0);
      // Another session holds the provider: its settings stay.
      if (held != 0 && static_cast<TRACEHANDLE>(held) != handle) return 0;
      if (listener_) {
        UCHAR level = api_.getTraceEnableLevel(handle);
        if (level == 0) return GetLastError();
        ULONG flags = api_.getTraceEnableFlags(handle);
        listener_->OnConfigurationChange(true, level, flags);
      }
      return 0;
    }
    case WMI_DISABLE_EVENTS: {
      if (listener_) listener_->OnConfigurationChange(false, GetSeverity(), 0);
      TRACEHANDLE handle = api_.getTraceLoggerHandle(buffer);
      // Released only by the session that holds it: with 5 stored, a disable from 7 leaves the 5.
      // Once it is 0 again, another session can claim it.
      if (IsSessionHandle(handle)) InterlockedCompareExchange64(&sessionHandle_, 0, static_cast<LONG64>(handle));
      return 0;
    }
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Leaves the message to WriteEx. Null names become empty strings, because a wstring cannot be
// built from null.
void CETWLogging::FillRecord(const wchar_t* sourceFile, const wchar_t* function, int line,
                             internal::ETWLogRecord* record) {
  record->processId = processId_;
  record->threadId = GetCurrentThreadId();
  record->sourceFile = sourceFile != nullptr ? sourceFile : L"";
  record->function = function != nullptr ? function : L"";
  record->line = line;
  record->groupName = groupName_;
  record->moduleFile = moduleFileName_;
  record->moduleVersion = moduleVersion_;
  record->programFile = programFileName_;
}

int CETWLogging::WriteEx(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                         const wchar_t* text) {
  if (!enabled_.load() || !IsEnabled(level)) return 0;
  level = MapLevel(level);
  if (text == nullptr || text[0] == L'\0') return 0;

  internal::ETWLogRecord record;
  FillRecord(sourceFile, function, line, &record);
  const size_t length = wcslen(text);
  record.message.assign(text, length > Halden::kLogCutThresholdChars ? Halden::kLogCutChars : length);

  internal::CGrowableBuffer buffer;
  if (!record.Serialize(&buffer)) return 0;

  EventHeader event = {};
  // Size covers the header and one MOF_FIELD, not the text: with WNODE_FLAG_USE_MOF_PTR the field
  // after the header points to the data.
  event.header.Size = sizeof(EventHeader);
  event.header.Class.Type = EVENT_TRACE_TYPE_INFO;
  // Level 5 goes out as 5; 0 and anything above 5 go out as 3.
  event.header.Class.Level =
      (level == 0 || level > kHeaderMaxLevel) ? kHeaderDefaultLevel : static_cast<UCHAR>(level);
  event.header.Class.Version = 1;
  event.header.Guid = eventGuid_;
  event.header.Flags = kEventFlags;
  // The event refers to buffer's memory rather than holding a copy, so buffer has to live until
  // traceEvent returns.
  event.data.DataPtr = static_cast<ULONG64>(reinterpret_cast<ULONG_PTR>(buffer.Data()));
  event.data.Length = static_cast<ULONG>(buffer.Size());
  // Without a session that enables the provider nothing is delivered; the
  // result does not concern the caller.
  api_.traceEvent(GetSessionHandle(), &event.header);
  return 0;
}

int CETWLogging::Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level,
                       const wchar_t* text) {
  WriteEx(level, sourceFile, function, line, text);
  return 0;
}

void CETWLogging::LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                             const wchar_t* format, va_list args) {
  // WriteEx makes the level test again; making it here first spares a rejected call the cost of
  // formatting.
  if (!enabled_.load() || !IsEnabled(level) || format == nullptr || format[0] == L'\0') return;
  std::wstring text = Halden::FormatStringV(format, args);
  WriteEx(level, sourceFile, function, line, text.c_str());
}

}  // namespace ETWLogging
