/*
 * Passes log calls to the module's process logger, building it from the names stored here if none
 * exists yet. SetLoggingNames fills those names under a lock; a level test or a write copies them
 * out only while there is no process logger, so a later change does not reach an existing one.
 * Both paths hold a rundown reference from the lookup until they have finished with the logger,
 * and give up quietly when it is refused or something throws.
 */
#include "log/Log.h"

#include <string>

#include "log/LogConstants.h"
#include "log/ProcessLogger.h"

namespace {

constexpr size_t kNameChars = MAX_PATH;

// One logging name: a text or none. Constant-initialised, so names set by a
// static initialiser survive the dynamic initialisation of this file.
struct LoggingName {
  wchar_t text[kNameChars];
  bool present;

  constexpr explicit LoggingName(const wchar_t* initial) : text{}, present(initial != nullptr) {
    // Stops one short of the array, so the zero from text{} stays as the terminator: with MAX_PATH
    // at 260, a longer name is cut to 259 characters.
    for (size_t i = 0; initial != nullptr && initial[i] != L'\0' && i + 1 < kNameChars; ++i) text[i] = initial[i];
  }
  // Null and empty stay distinct: null clears the flag and leaves an empty text, while L"" sets
  // the flag, so NameCopy::Get later returns a pointer to an empty text and not null.
  void Set(const wchar_t* value) {
    present = value != nullptr;
    size_t i = 0;
    for (; value != nullptr && value[i] != L'\0' && i + 1 < kNameChars; ++i) text[i] = value[i];
    text[i] = L'\0';
  }
};

// A copy taken under the lock, for one call of GetProcessLogger.
struct NameCopy {
  std::wstring text;
  bool present = false;
  void Take(const LoggingName& name) {
    present = name.present;
    text = name.present ? name.text : L"";
  }
  // The pointer leads into this object, so the copy must outlive the call that uses it.
  const wchar_t* Get() const { return present ? text.c_str() : nullptr; }
};

SRWLOCK g_namesLock = SRWLOCK_INIT;
LoggingName g_applicationName(nullptr);
LoggingName g_groupName(Halden::kLogDefaultGroupName);
HMODULE g_module = nullptr;
LoggingName g_hostName(Halden::kLogDefaultHostName);
int g_mechanismOverride = 0;

// The module's holder, built with the module's names on the first call.
ProcessLogger* ModuleProcessLogger() {
  if (ProcessLogger* existing = ProcessLogger::GetExisting()) return existing;
  NameCopy application, group, host;
  HMODULE module = nullptr;
  int mechanismOverride = 0;
  AcquireSRWLockShared(&g_namesLock);
  application.Take(g_applicationName);
  group.Take(g_groupName);
  host.Take(g_hostName);
  module = g_module;
  mechanismOverride = g_mechanismOverride;
  ReleaseSRWLockShared(&g_namesLock);
  // Called after the lock is released: an SRW lock is not recursive, so a build that logged or set
  // names while this thread held it could deadlock.
  return GetProcessLogger(application.Get(), group.Get(), module, host.Get(), mechanismOverride);
}

void WriteFormatted(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                    const wchar_t* format, va_list args) noexcept {
  try {
    Halden::internal::CRundownReference reference(ProcessLogger::Rundown());
    if (!reference) return;
    ProcessLogger* holder = ModuleProcessLogger();
    if (holder == nullptr) return;
    holder->LogFormatV(level, sourceFile, function, line, format, args);
  } catch (...) {
    // A log call never fails its caller; the record is dropped.
  }
}

void WriteFormattedArgs(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                        const wchar_t* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  WriteFormatted(level, sourceFile, function, line, format, args);
  va_end(args);
}

}  // namespace

void SetLoggingNames(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                     const wchar_t* hostName, int mechanismOverride) {
  AcquireSRWLockExclusive(&g_namesLock);
  g_applicationName.Set(applicationName);
  g_groupName.Set(groupName);
  g_module = module;
  g_hostName.Set(hostName);
  g_mechanismOverride = mechanismOverride;
  ReleaseSRWLockExclusive(&g_namesLock);
}

// The first test may itself build the logger, even for a level that turns out to be disabled.
bool IsLogLevelEnabled(LogLevel level) {
  try {
    Halden::internal::CRundownReference reference(ProcessLogger::Rundown());
    if (!reference) return false;
    ProcessLogger* holder = ModuleProcessLogger();
    return holder != nullptr && holder->IsEnabled(level);
  } catch (...) {
    return false;
  }
}

void LogMessage(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                const wchar_t* message) {
  // The message is text, never a format: a stray "%" must not read the stack.
  WriteFormattedArgs(level, sourceFile, function, line, L"%s", message != nullptr ? message : L"");
}

void LogFormat1(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(level, sourceFile, function, line, format, args);
  va_end(args);
}

void LogFormat2(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteFormatted(level, sourceFile, function, line, format, args);
  va_end(args);
}
