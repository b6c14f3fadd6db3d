#pragma once
// Halden::CLogger: the module's one diagnostics handler of the Halden library.
// Until a handler is registered, reports go to CDefaultLoggingHandler (the
// debugger output); the process logger registers its bridge in its place.

#include <cstdarg>

#include "log/LoggingHandler.h"

namespace Halden {

class CLogger {
 public:
  // 0 stored; 87 no handler given; 5023 another handler is registered (kept).
  static int RegisterHandler(ILoggingHandler* handler);
  // 0 removed; 87 no handler given; 5023 the handler is not the registered one.
  static int UnregisterHandler(ILoggingHandler* handler);
  // Formats one message and passes it to the registered handler. Never fails.
  static void Report(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
                     const wchar_t* format, ...);
  static void ReportV(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
                      const wchar_t* format, va_list args);

  // The handler registered now, or null.
  static ILoggingHandler* GetHandler();
};

}  // namespace Halden
