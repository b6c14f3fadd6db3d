/*
 * Builds one logger holder per module on demand, routes log calls through it and tears it down at
 * module exit. GetProcessLogger creates the holder under a one-time initialisation, and Build
 * gives it a logger and registers a library handler. The format methods and Write then activate
 * that logger and hand it the text, through the extended interface when the logger has one.
 * CloseModule closes the rundown before it frees the holder, so callers must hold a rundown
 * reference while they use the holder.
 */
#include "log/ProcessLogger.h"

#include <atomic>
#include <new>
#include <string>

#include "log/LogConstants.h"
#include "log/DefaultLogBuilder.h"
#include "system/FormatString.h"
#include "log/HaldenLogHandler.h"
#include "log/LogBuilderIf.h"
#include "log/Logger.h"

namespace {

// All constant-initialised: log calls made by static initialisers of other
// translation units find them ready.
std::atomic<ProcessLogger*> g_processLogger{nullptr};
// Set when building has ended, even if it produced no holder or no logger; later calls then skip
// the one-time initialisation.
std::atomic<bool> g_created{false};
// 0 means that no thread is building, since Windows gives no thread the id 0.
std::atomic<DWORD> g_creatingThread{0};
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
// Has a trivial destructor, so static destructors that run after CloseModule can still call
// Acquire and be refused.
Halden::internal::CRundownProtection g_rundown;

// How long module exit waits for log calls still running on other threads.
constexpr DWORD kShutdownWaitMs = 2000;

// Module exit: the holder goes with the module's statics.
struct ModuleShutdown {
  ~ModuleShutdown() { ProcessLogger::CloseModule(); }
} g_moduleShutdown;

}  // namespace

ProcessLogger::ProcessLogger(ETWLogging::CLogBuilderIf* builder, Halden::ILoggingHandler* bridge) noexcept
    : builder_(builder), bridge_(bridge) {}

ProcessLogger::~ProcessLogger() {
  ReleaseLibraryHandler();
  delete logger_;
}

// Clears the field before unregistering, so a second call does nothing. CloseModule relies on
// this, because the destructor calls it again.
void ProcessLogger::ReleaseLibraryHandler() {
  Halden::ILoggingHandler* handler = libraryHandler_;
  libraryHandler_ = nullptr;
  if (handler != nullptr) Halden::CLogger::UnregisterHandler(handler);
}

void ProcessLogger::Build(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                          const wchar_t* hostName, int mechanismOverride) {
  ETWLogging::CLogBuilderIf* builder =
      builder_ != nullptr ? builder_ : ETWLogging::CDefaultLogBuilder::GetModuleBuilder();
  ETWLogging::CLoggingIf* logger = nullptr;
  bool built = false;
  if (auto* builderEx = dynamic_cast<ETWLogging::CLogBuilderIf_ex*>(builder)) {
    built = builderEx->BuildEx(applicationName, groupName, module, hostName, mechanismOverride, &logger, nullptr);
  }
  // Reached when the builder lacks the extended interface or its attempt failed; the pointer is
  // reset so that nothing from the failed attempt is used.
  if (!built) {
    logger = nullptr;
    built = builder->Build(groupName, module, hostName, mechanismOverride, &logger, nullptr);
  }
  // Nothing has been changed yet, so a failed rebuild leaves the earlier logger and handler in
  // place.
  if (!built || logger == nullptr) return;

  // Both members point to the new logger before the old one is deleted, so neither is left
  // dangling.
  ETWLogging::CLoggingIf* previous = logger_;
  logger_ = logger;
  loggerEx_ = dynamic_cast<ETWLogging::CLoggingIf_ex*>(logger);
  delete previous;

  Halden::ILoggingHandler* bridge = bridge_ != nullptr ? bridge_ : &ETWLogging::CHaldenLogHandler::Instance();
  if (Halden::CLogger::RegisterHandler(bridge) != 0) return;
  Halden::ILoggingHandler* recorded = libraryHandler_;
  libraryHandler_ = bridge;
  // The old handler goes only after the new one is registered. When both are the same object it
  // must stay, or the registration just made would be undone.
  if (recorded != nullptr && recorded != bridge) Halden::CLogger::UnregisterHandler(recorded);
}

bool ProcessLogger::IsEnabled(LogLevel level) { return logger_ != nullptr && logger_->IsEnabled(level); }

int ProcessLogger::LogFormat1(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                              const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = LogFormatV(level, sourceFile, function, line, format, args);
  va_end(args);
  return result;
}

int ProcessLogger::LogFormat2(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                              const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int result = LogFormatV(level, sourceFile, function, line, format, args);
  va_end(args);
  return result;
}

int ProcessLogger::LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                              const wchar_t* format, va_list args) {
  if (logger_ == nullptr) return Halden::kErrorNoLogger;
  // Activation comes before the level test, so even a message that is then filtered out can return
  // an activation error.
  int result = logger_->Activate();
  if (result != 0) return result;
  if (loggerEx_ == nullptr) return FormatAndWrite(level, sourceFile, function, line, format, args);
  if (loggerEx_->IsEnabled(level)) {
    wchar_t text[Halden::kLogExtendedBufferChars];
    Halden::FormatTruncatedV(text, Halden::kLogExtendedBufferChars, format, args);
    loggerEx_->WriteEx(level, sourceFile, function, line, text);
  }
  // Also the result for a level that is switched off; the result of WriteEx is not passed on.
  return 0;
}

int ProcessLogger::FormatAndWrite(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                                  const wchar_t* format, va_list args) {
  if (logger_ == nullptr) return Halden::kErrorNoLogger;
  std::wstring text = Halden::FormatStringV(format, args);
  // A text exactly as long as the threshold stays whole; one character more cuts it to
  // kLogCutChars.
  if (text.size() > Halden::kLogCutThresholdChars) text.resize(Halden::kLogCutChars);
  if (loggerEx_ != nullptr) return loggerEx_->WriteEx(level, sourceFile, function, line, text.c_str());
  return logger_->Write(sourceFile, function, line, level, text.c_str());
}

// Takes finished text, so percent signs in it are not interpreted here. Unlike LogFormatV it tests
// no level and returns the result of WriteEx.
int ProcessLogger::Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level,
                         const wchar_t* text) {
  if (logger_ == nullptr) return Halden::kErrorNoLogger;
  int result = logger_->Activate();
  if (result != 0) return result;
  if (loggerEx_ != nullptr) return loggerEx_->WriteEx(level, sourceFile, function, line, text);
  return logger_->Write(sourceFile, function, line, level, text);
}

Halden::internal::CRundownProtection& ProcessLogger::Rundown() { return g_rundown; }

void ProcessLogger::CloseModule() {
  // No log call may reach the holder once it is destroyed: new calls are
  // refused first and running ones are waited for.
  const bool drained = g_rundown.Close(kShutdownWaitMs);
  ProcessLogger* holder = g_processLogger.load();
  if (holder == nullptr) return;
  // The bridge's registration ends with the module.
  holder->ReleaseLibraryHandler();
  // A caller still inside (a thread ended in the middle of a call): leave
  // the holder alone rather than free it under that caller.
  if (!drained) return;
  // g_created stays true, so later lookups return this null instead of building a second holder.
  g_processLogger.store(nullptr);
  delete holder;
}

// While another thread is still building, the result is null even though the holder's pointer may
// already be stored.
ProcessLogger* ProcessLogger::GetExisting() {
  if (g_created.load() || g_creatingThread.load() == GetCurrentThreadId()) return g_processLogger.load();
  return nullptr;
}

ProcessLogger* GetProcessLogger(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                                const wchar_t* hostName, int mechanismOverride) {
  if (g_created.load()) return g_processLogger.load();
  // A log call made while this thread builds the logger (a registry read
  // that logs, say) gets the holder without a logger and writes nothing.
  if (g_creatingThread.load() == GetCurrentThreadId()) return g_processLogger.load();

  BOOL pending = FALSE;
  // One thread gets pending set to TRUE and builds; others arriving meanwhile block here until it
  // completes. A nested call from the builder would wait for itself, which the thread id test
  // above prevents.
  if (!InitOnceBeginInitialize(&g_once, 0, &pending, nullptr)) return nullptr;
  if (!pending) return g_processLogger.load();

  g_creatingThread.store(GetCurrentThreadId());
  try {
    ProcessLogger* holder = new (std::nothrow) ProcessLogger();
    // Published before Build so that nested log calls on this thread find the holder.
    g_processLogger.store(holder);
    if (holder != nullptr) holder->Build(applicationName, groupName, module, hostName, mechanismOverride);
  } catch (...) {
    delete g_processLogger.exchange(nullptr);
    g_creatingThread.store(0);
    // Marks the attempt as failed, which lets a waiting or later caller become the builder. The
    // half-built holder must be gone by then.
    InitOnceComplete(&g_once, INIT_ONCE_INIT_FAILED, nullptr);
    throw;
  }
  g_creatingThread.store(0);
  // Set after the pointer is final, so a thread that reads true here can load the pointer without
  // waiting.
  g_created.store(true);
  InitOnceComplete(&g_once, 0, nullptr);
  return g_processLogger.load();
}
