#pragma once
// The log stream: a per-module wide output stream whose lines become records
// of the module's process logger. A line is written between LogLineBegin
// and LogLineEnd:
//
//   LogLine line = LogLineBegin(LOG_LEVEL_ERROR, __LINE__, L"WMIProductDetection::Query",
//                               L"WMIProductDetection.cpp");
//   line << L"ExecQuery failed, hr = " << std::hex << hr;
//   LogLineEnd(line);
//
// Two forms exist, one per deliverable that logs this way (a module uses one
// of them): the other-vendor detection library's, with the level and file at
// each line and the stream name "Fernwick"; the idle monitor's, created
// unconditionally, with level 1, the file set once by
// SetLogStreamSourceFile, and the stream name "Common". The stream name is
// the group name of a process logger that the stream builds.
//
// Lines never fail or throw into their caller; after module exit they are
// dropped.

#include <windows.h>

#include <ostream>

#include "log/Log.h"
#include "log/LogLine.h"

class logstreambuf;

class logstream : public std::wostream {
 public:
  // Takes ownership of buffer.
  explicit logstream(logstreambuf* buffer);
  logstream(const logstream&) = delete;
  logstream& operator=(const logstream&) = delete;
  ~logstream() override;

  void Lock() { EnterCriticalSection(&lock_); }
  void Unlock() { LeaveCriticalSection(&lock_); }
  logstreambuf* GetBuffer() const { return buffer_; }

  // The current line; meaningful only while the lock is held.
  LogLevel level = LOG_LEVEL_NORMAL;
  int line = 0;
  const wchar_t* function = nullptr;
  const wchar_t* file = nullptr;

 private:
  logstreambuf* buffer_;
  CRITICAL_SECTION lock_;
};

// The other-vendor detection library's form ("Fernwick").
logstream* GetLogStream(bool create);
LogLine LogLineBegin(LogLevel level, int line, const wchar_t* function, const wchar_t* file);

// The idle monitor's form ("Common"): level 1 and the file given here (a
// static text, normally the program's main source file name).
logstream* GetLogStream();
LogLine LogLineBegin(int line, const wchar_t* function);
void SetLogStreamSourceFile(const wchar_t* file);

// Writes the line as one record and ends it.
void LogLineEnd(LogLine& line);

namespace Halden {
namespace internal {
// The shared machinery of both forms.
logstream* GetLogStream(const wchar_t* streamName, bool create);
LogLine BeginLogLine(const wchar_t* streamName, LogLevel level, int line, const wchar_t* function,
                     const wchar_t* file);
// Module exit (run by a static destructor): refuses further lines, waits for
// running ones and destroys the stream. Lines after it are dropped.
void CloseLogStream();
}  // namespace internal
}  // namespace Halden
