#include "log/HaldenLogHandler.h"

#include <new>

#include "log/ProcessLogger.h"

namespace ETWLogging {

CHaldenLogHandler& CHaldenLogHandler::Instance() {
  // Never destroyed: the handler pointer of Halden::CLogger may still name
  // it while other static destructors report.
  alignas(CHaldenLogHandler) static unsigned char storage[sizeof(CHaldenLogHandler)];
  static CHaldenLogHandler* instance = new (storage) CHaldenLogHandler();
  return *instance;
}

LogLevel CHaldenLogHandler::MapMessageType(int messageType) {
  switch (messageType) {
    case kVerbose:
    case kInformation:
      return LOG_LEVEL_NORMAL;
    case kError:
      return LOG_LEVEL_ERROR;
    default:
      return LOG_LEVEL_WARNING;
  }
}

void CHaldenLogHandler::Handle(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
                               const wchar_t* text) {
  try {
    Halden::internal::CRundownReference reference(ProcessLogger::Rundown());
    if (!reference) return;
    ProcessLogger* holder = ProcessLogger::GetExisting();
    if (holder == nullptr) return;
    const LogLevel level = MapMessageType(messageType);
    // The text-file logger's Write does not test the level; without this
    // test every verbose library report would pass its threshold.
    if (!holder->IsEnabled(level)) return;
    holder->Write(sourceFile, function, line, level, text);
  } catch (...) {
    // Diagnostics never fail their caller.
  }
}

}  // namespace ETWLogging
