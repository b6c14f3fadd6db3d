#pragma once
// Halden::CDefaultLoggingHandler: writes library diagnostics to the debugger
// output as "file(line): [INFO|ERROR|UNKNOWN]: [function]: text".

#include "log/LoggingHandler.h"

namespace Halden {

class CDefaultLoggingHandler : public ILoggingHandler {
 public:
  // The module's instance; it lives until the process ends.
  static CDefaultLoggingHandler& Instance();

  void Handle(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
              const wchar_t* text) override;
};

}  // namespace Halden
