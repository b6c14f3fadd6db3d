/*
 * Holds one handler pointer in an atomic and turns printf-style reports into finished text for
 * that handler. Registration fills the slot, and the first report that finds it empty fills it
 * with the default handler. Register and unregister send their own failures through the same
 * report path, so whichever handler is in the slot at that moment receives them.
 */
#include "log/Logger.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>

#include "log/LogConstants.h"
#include "log/DefaultLoggingHandler.h"
#include "system/FormatString.h"

namespace Halden {

namespace {

// Constant-initialised: reports made during other modules' static
// initialisation already find it.
std::atomic<ILoggingHandler*> g_handler{nullptr};

struct SystemMessage {
  wchar_t text[kSystemMessageMaxChars + 1];
  explicit SystemMessage(DWORD code) {
    text[0] = L'\0';
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  text, kSystemMessageMaxChars, nullptr);
    // FormatMessageW returns 0 on failure, which makes the text empty rather than undefined.
    text[length < kSystemMessageMaxChars ? length : kSystemMessageMaxChars] = L'\0';
  }
};

// Keeps the low 32 bits of the address to fit an unsigned argument: 0x00007FF612345678 becomes
// 0x12345678 in a 64-bit build.
unsigned HandlerValue(const ILoggingHandler* handler) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handler));
}

}  // namespace

ILoggingHandler* CLogger::GetHandler() { return g_handler.load(); }

int CLogger::RegisterHandler(ILoggingHandler* handler) {
  if (handler == nullptr) {
    SystemMessage message(ERROR_INVALID_PARAMETER);
    Report(ILoggingHandler::kError, kHaldenLogSourceFile, kHaldenRegisterFunction, kHaldenLineRegisterNull,
           kHaldenTextRegisterNull, message.text);
    return ERROR_INVALID_PARAMETER;
  }
  ILoggingHandler* registered = g_handler.load();
  // The default handler counts as a free slot, so a real handler can replace it even after early
  // reports installed it. Registering the same handler twice succeeds.
  if (registered == nullptr || registered == handler || registered == &CDefaultLoggingHandler::Instance()) {
    g_handler.store(handler);
    return 0;
  }
  SystemMessage message(kErrorInvalidState);
  Report(ILoggingHandler::kError, kHaldenLogSourceFile, kHaldenRegisterFunction, kHaldenLineRegisterConflict,
         kHaldenTextRegisterConflict, message.text, HandlerValue(registered), HandlerValue(handler));
  return kErrorInvalidState;
}

int CLogger::UnregisterHandler(ILoggingHandler* handler) {
  if (handler == nullptr) {
    SystemMessage message(ERROR_INVALID_PARAMETER);
    Report(ILoggingHandler::kError, kHaldenLogSourceFile, kHaldenUnregisterFunction, kHaldenLineUnregisterNull,
           kHaldenTextUnregisterNull, message.text);
    return ERROR_INVALID_PARAMETER;
  }
  ILoggingHandler* registered = g_handler.load();
  if (registered == handler) {
    // With the slot empty, the next report installs the default handler again.
    g_handler.store(nullptr);
    return 0;
  }
  SystemMessage message(kErrorInvalidState);
  if (registered == nullptr) {
    // The requested handler receives the report about itself.
    g_handler.store(handler);
    Report(ILoggingHandler::kError, kHaldenLogSourceFile, kHaldenUnregisterFunction, kHaldenLineUnregisterNone,
           kHaldenTextUnregisterNone, message.text, HandlerValue(handler));
    // Emptied again, so that the failed call leaves the handler unregistered.
    g_handler.store(nullptr);
    return kErrorInvalidState;
  }
  // Report takes its target from the slot, so telling both handlers means swapping the requested
  // one in for the second call, then restoring the registered one.
  Report(ILoggingHandler::kError, kHaldenLogSourceFile, kHaldenUnregisterFunction, kHaldenLineUnregisterMismatch,
         kHaldenTextUnregisterMismatch, message.text, HandlerValue(handler), HandlerValue(registered));
  g_handler.store(handler);
  Report(ILoggingHandler::kError, kHaldenLogSourceFile, kHaldenUnregisterFunction,
         kHaldenLineUnregisterMismatchRequested, kHaldenTextUnregisterMismatch, message.text, HandlerValue(handler),
         HandlerValue(registered));
  g_handler.store(registered);
  return kErrorInvalidState;
}

void CLogger::Report(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
                     const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  ReportV(messageType, sourceFile, function, line, format, args);
  va_end(args);
}

void CLogger::ReportV(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
                      const wchar_t* format, va_list args) {
  ILoggingHandler* handler = g_handler.load();
  if (handler == nullptr) {
    // Cannot recurse: a non-null handler and an empty slot take the path that stores without
    // reporting.
    RegisterHandler(&CDefaultLoggingHandler::Instance());
    handler = g_handler.load();
    if (handler == nullptr) return;
  }
  if (format == nullptr) format = L"";
  va_list measure;
  // Measuring consumes a va_list, so each pass works on its own copy. "id %d" with 42 measures 5
  // and gets 6 characters, including the terminator.
  va_copy(measure, args);
  int length = _vscwprintf(format, measure);
  va_end(measure);
  if (length < 0) length = 0;
  wchar_t* text = new (std::nothrow) wchar_t[static_cast<size_t>(length) + 1];
  if (text == nullptr) {
    // A fixed text needs no buffer; it goes out as an error whatever the original message type
    // was.
    handler->Handle(ILoggingHandler::kError, sourceFile, function, line, kHaldenTextAllocationFailure);
    return;
  }
  va_list write;
  va_copy(write, args);
  FormatTruncatedV(text, static_cast<size_t>(length) + 1, format, write);
  va_end(write);
  handler->Handle(messageType, sourceFile, function, line, text);
  // The text dies here, so a handler that needs it after Handle returns must copy it.
  delete[] text;
}

}  // namespace Halden
