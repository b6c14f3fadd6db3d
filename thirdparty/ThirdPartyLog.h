#pragma once
// One log-stream line of this library from a list of parts:
//
//   THIRD_LOG(LOG_LEVEL_NORMAL, L"Product found (new): ", name);

#include <windows.h>

#include <string>

#include "system/FormatString.h"
#include "log/Log.h"
#include "log/LogStream.h"

namespace ZyrThird {

template <typename... Parts>
void WriteLogLine(LogLevel level, int line, const wchar_t* function, const wchar_t* file,
                  const Parts&... parts) noexcept {
  LogLine logLine = LogLineBegin(level, line, function, file);
  (logLine << ... << parts);
  LogLineEnd(logLine);
}

// An HRESULT as 0x followed by eight hexadecimal digits.
inline std::wstring HexCode(HRESULT hr) { return Halden::FormatString(L"0x%08X", static_cast<unsigned>(hr)); }

}  // namespace ZyrThird

#define THIRD_LOG(level, ...) \
  ::ZyrThird::WriteLogLine((level), __LINE__, ZYR_LOG_FUNCTION, ZYR_LOG_SOURCE_FILE, __VA_ARGS__)
