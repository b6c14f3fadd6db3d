/*
 * Turns printf-style log calls into finished text for the logger's virtual Write. Each level
 * operation fixes its level, gathers its variable arguments and passes them to WriteLevelV, which
 * formats them on the stack and calls the derived logger's Write.
 */
#include "log/LoggingIf.h"

#include "system/FormatString.h"

namespace ETWLogging {

void CLoggingIf::WriteLevelV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                             const wchar_t* format, va_list args) {
  // At two bytes a character this takes 8320 bytes of the calling thread's stack. The text is gone
  // once this method returns, so Write must not keep the pointer.
  wchar_t buffer[kLevelBufferChars];
  Halden::FormatTruncatedV(buffer, kLevelBufferChars, format, args);
  Write(sourceFile, function, line, level, buffer);
}

#define ZYR_LEVEL_OPERATION(name, level)                                                        \
  void CLoggingIf::name(const wchar_t* sourceFile, const wchar_t* function, int line,          \
                        const wchar_t* format, ...) {                                          \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    WriteLevelV(level, sourceFile, function, line, format, args);                              \
    va_end(args);                                                                              \
  }

ZYR_LEVEL_OPERATION(LogNormal, LOG_LEVEL_NORMAL)
ZYR_LEVEL_OPERATION(LogError, LOG_LEVEL_ERROR)
ZYR_LEVEL_OPERATION(LogWarning, LOG_LEVEL_WARNING)
ZYR_LEVEL_OPERATION(LogCritical, LOG_LEVEL_CRITICAL)
ZYR_LEVEL_OPERATION(LogInformation, LOG_LEVEL_INFORMATION)

#undef ZYR_LEVEL_OPERATION

}  // namespace ETWLogging
