#pragma once
// The log calls of every source file. Use the ZYR_LOG* macros: they test the
// level first (so a disabled level costs one call and no formatting) and pass
// the calling file's base name, "Class::method" and the line.
//
//   ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to open the store");
//   ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to open the store, error %d", error);
//   ZYR_LOGF2(LOG_LEVEL_INFORMATION, L"%s = %d", name, value);
//
// Wide formats follow the Windows rules: "%s" is a wide string. A message of
// ZYR_LOG is written as text, never used as a format. Log calls never fail
// and never throw.

#include <windows.h>
#include <string>

typedef unsigned int LogLevel;

enum : LogLevel {
  LOG_LEVEL_NORMAL = 1,
  LOG_LEVEL_WARNING = 2,
  LOG_LEVEL_INFORMATION = 3,
  LOG_LEVEL_ERROR = 4,
  LOG_LEVEL_CRITICAL = 5,
  LOG_LEVEL_INFORMATION_EX = 6,
};

// The five logging names of this module (program or DLL). Set once, before
// the first log call; a null text means "none".
void SetLoggingNames(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                     const wchar_t* hostName, int mechanismOverride);

bool IsLogLevelEnabled(LogLevel level);
void LogMessage(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                const wchar_t* message);
void LogFormat1(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                const wchar_t* format, ...);
void LogFormat2(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                const wchar_t* format, ...);

namespace Halden {
namespace internal {

constexpr const wchar_t* SourceBaseName(const wchar_t* path) {
  const wchar_t* base = path;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'/' || *p == L'\\') base = p + 1;
  }
  return base;
}

// "Class::method" (or the plain function name) from a compiler's
// pretty function signature.
std::wstring LogFunctionName(const char* prettyFunction);

}  // namespace internal
}  // namespace Halden

#define ZYR_WIDEN2(x) L##x
#define ZYR_WIDEN(x) ZYR_WIDEN2(x)
#define ZYR_LOG_SOURCE_FILE (::Halden::internal::SourceBaseName(ZYR_WIDEN(__FILE__)))
#define ZYR_LOG_FUNCTION (::Halden::internal::LogFunctionName(__PRETTY_FUNCTION__).c_str())

#define ZYR_LOG(level, message)                                                       \
  do {                                                                                \
    if (IsLogLevelEnabled(level))                                                     \
      LogMessage((level), ZYR_LOG_SOURCE_FILE, ZYR_LOG_FUNCTION, __LINE__, (message)); \
  } while (0)

#define ZYR_LOGF1(level, format, a1)                                                    \
  do {                                                                                  \
    if (IsLogLevelEnabled(level))                                                       \
      LogFormat1((level), ZYR_LOG_SOURCE_FILE, ZYR_LOG_FUNCTION, __LINE__, (format), a1); \
  } while (0)

#define ZYR_LOGF2(level, format, a1, a2)                                                    \
  do {                                                                                      \
    if (IsLogLevelEnabled(level))                                                           \
      LogFormat2((level), ZYR_LOG_SOURCE_FILE, ZYR_LOG_FUNCTION, __LINE__, (format), a1, a2); \
  } while (0)
