#include "log/LogLevelNames.h"

namespace ETWLogging {

// Constant-initialised, so log calls made by other modules' static
// initialisers already see the names.
const wchar_t* const g_LogLevelNames[7] = {
    nullptr, L"Normal", L"Warning", L"Information", L"Error", L"Critical", L"Information",
};

const wchar_t* GetLogLevelName(LogLevel level) {
  if (level < LOG_LEVEL_NORMAL || level > LOG_LEVEL_INFORMATION_EX) return nullptr;
  return g_LogLevelNames[level];
}

}  // namespace ETWLogging
