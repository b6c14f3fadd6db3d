#pragma once
// Names of the log levels, as the text-file logger prints them.

#include "log/Log.h"

namespace ETWLogging {

// Indexed by level 1 to 6; index 0 holds nothing.
extern const wchar_t* const g_LogLevelNames[7];

// The name of a level, or null outside 1 to 6.
const wchar_t* GetLogLevelName(LogLevel level);

}  // namespace ETWLogging
