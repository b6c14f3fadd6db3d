#pragma once
// ETWLogging::CHaldenLogHandler: the bridge that puts the Halden library's
// diagnostics into the module's process logger once it exists.

#include "log/Log.h"
#include "log/LoggingHandler.h"

namespace ETWLogging {

class CHaldenLogHandler : public Halden::ILoggingHandler {
 public:
  // The module's instance; it lives until the process ends (module exit
  // ends its registration instead, see ProcessLogger).
  static CHaldenLogHandler& Instance();

  // Types 0 and 1 become level 1, type 2 level 4, others level 2. Written
  // only when a process logger exists (it never builds one) and its level
  // test passes.
  void Handle(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
              const wchar_t* text) override;

  static LogLevel MapMessageType(int messageType);
};

}  // namespace ETWLogging
