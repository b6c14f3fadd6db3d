#include "log/LogStreamBuf.h"

#include <cstdarg>
#include <string>

#include "log/LogStream.h"
#include "log/ProcessLogger.h"

namespace {

const char g_moduleAnchor = 0;

// The module that holds this code: the allocation base of its image.
HMODULE ThisModule() {
  MEMORY_BASIC_INFORMATION information = {};
  if (VirtualQuery(&g_moduleAnchor, &information, sizeof(information)) == 0) return nullptr;
  return static_cast<HMODULE>(information.AllocationBase);
}

void LogFormatArgs(ETWLogging::CLoggingIf* logger, LogLevel level, const wchar_t* sourceFile,
                   const wchar_t* function, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  logger->LogFormatV(level, sourceFile, function, line, format, args);
  va_end(args);
}

}  // namespace

logstreambuf::logstreambuf(const wchar_t* applicationName) : processLogger_(true) {
  Halden::internal::CRundownReference reference(ProcessLogger::Rundown());
  if (!reference) return;
  ProcessLogger* holder = GetProcessLogger(nullptr, applicationName, ThisModule(), nullptr, 0);
  if (holder == nullptr) return;
  logger_ = holder->GetLogger();
  loggerEx_ = dynamic_cast<ETWLogging::CLoggingIf_ex*>(logger_);
}

logstreambuf::logstreambuf(ETWLogging::CLoggingIf* logger)
    : logger_(logger), loggerEx_(dynamic_cast<ETWLogging::CLoggingIf_ex*>(logger)) {}

logstreambuf::~logstreambuf() = default;

void logstreambuf::Discard() { pubseekpos(0, std::ios_base::in | std::ios_base::out); }

int logstreambuf::sync() {
  try {
    if (logger_ != nullptr && owner_ != nullptr) {
      const std::wstring text(pbase(), pptr());
      Halden::internal::CRundownReference reference(ProcessLogger::Rundown());
      // After module exit the process logger's logger is gone.
      const bool usable = !processLogger_ || static_cast<bool>(reference);
      // Activate as the log calls do: a module that logs only through the
      // stream must still register its provider.
      if (usable && logger_->Activate() == 0) {
        if (loggerEx_ != nullptr) {
          loggerEx_->WriteEx(owner_->level, owner_->file, owner_->function, owner_->line, text.c_str());
        } else {
          LogFormatArgs(logger_, owner_->level, owner_->file, owner_->function, owner_->line, L"%s", text.c_str());
        }
      }
    }
  } catch (...) {
    // A log line never fails its caller.
  }
  Discard();
  return 0;
}
