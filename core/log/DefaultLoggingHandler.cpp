#include "log/DefaultLoggingHandler.h"

#include <windows.h>

#include <new>
#include <string>

#include "log/LogConstants.h"
#include "system/FormatString.h"

namespace Halden {

CDefaultLoggingHandler& CDefaultLoggingHandler::Instance() {
  // Never destroyed: a report made from a static destructor after this
  // module's statics are gone still has a handler to reach.
  alignas(CDefaultLoggingHandler) static unsigned char storage[sizeof(CDefaultLoggingHandler)];
  static CDefaultLoggingHandler* instance = new (storage) CDefaultLoggingHandler();
  return *instance;
}

void CDefaultLoggingHandler::Handle(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
                                    const wchar_t* text) {
  if (messageType == kVerbose) return;
  const wchar_t* format = messageType == kInformation ? kHaldenDebugLineInfo
                          : messageType == kError     ? kHaldenDebugLineError
                                                      : kHaldenDebugLineUnknown;
  try {
    std::wstring output = FormatString(format, sourceFile != nullptr ? sourceFile : L"", line,
                                       function != nullptr ? function : L"", text != nullptr ? text : L"");
    OutputDebugStringW(output.c_str());
  } catch (...) {
    // Diagnostics never fail their caller.
  }
}

}  // namespace Halden
