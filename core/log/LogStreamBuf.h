#pragma once
// logstreambuf: the buffer of the log stream. Each sync hands the text
// written since the last one, as one record, to a logger: the module's
// process logger, or one given to it.

#include <windows.h>

#include <sstream>

#include "log/LoggingIf.h"

class logstream;

class logstreambuf : public std::wstringbuf {
 public:
  // The logger of the module's process logger, built (when it is the
  // module's first log call) with applicationName as the group name and
  // this module as the module.
  explicit logstreambuf(const wchar_t* applicationName);
  // A logger of the caller's, which must outlive the buffer.
  explicit logstreambuf(ETWLogging::CLoggingIf* logger);
  ~logstreambuf() override;

  void SetOwner(logstream* owner) { owner_ = owner; }
  ETWLogging::CLoggingIf* GetLogger() const { return logger_; }

  // Drops the text of an unfinished line.
  void Discard();

 protected:
  int sync() override;

 private:
  ETWLogging::CLoggingIf* logger_ = nullptr;
  ETWLogging::CLoggingIf_ex* loggerEx_ = nullptr;
  logstream* owner_ = nullptr;
  // The logger belongs to the module's process logger, which module exit
  // destroys: every use is then checked against its rundown.
  bool processLogger_ = false;
};
