#include "log/LogStream.h"

#include <atomic>
#include <new>

#include "log/LogConstants.h"
#include "log/LogStreamBuf.h"
#include "log/RundownProtection.h"

namespace {

// Spin states of the module's stream.
enum : long { kStreamFree = 0, kStreamBusy = 1, kStreamCreated = 2, kStreamClosed = 3 };

// Constant-initialised: a line logged by a static initialiser finds them.
std::atomic<long> g_streamState{kStreamFree};
logstream* g_stream = nullptr;
Halden::internal::CRundownProtection g_streamRundown;
std::atomic<const wchar_t*> g_sourceFile{L""};

// How long module exit waits for lines still being written elsewhere.
constexpr DWORD kShutdownWaitMs = 2000;
// Spins that only yield the processor before the wait sleeps, so that a
// creator of lower priority gets to run.
constexpr int kYieldingSpins = 64;

void PauseSpin(int* spins) {
  if (++*spins < kYieldingSpins) {
    Sleep(0);
  } else {
    Sleep(1);
  }
}

struct StreamShutdown {
  ~StreamShutdown() { Halden::internal::CloseLogStream(); }
} g_streamShutdown;

}  // namespace

logstream::logstream(logstreambuf* buffer) : std::wostream(buffer), buffer_(buffer) {
  InitializeCriticalSection(&lock_);
  buffer_->SetOwner(this);
}

logstream::~logstream() {
  rdbuf(nullptr);
  delete buffer_;
  DeleteCriticalSection(&lock_);
}

namespace Halden {
namespace internal {

logstream* GetLogStream(const wchar_t* streamName, bool create) {
  int spins = 0;
  for (;;) {
    long state = kStreamFree;
    if (g_streamState.compare_exchange_strong(state, kStreamBusy)) break;
    if (state == kStreamCreated) return g_stream;
    if (state == kStreamClosed) return nullptr;
    PauseSpin(&spins);
  }
  logstream* stream = g_stream;
  if (create && stream == nullptr) {
    logstreambuf* buffer = nullptr;
    try {
      buffer = new logstreambuf(streamName);
      stream = new logstream(buffer);
      g_stream = stream;
    } catch (...) {
      // A later line tries again; the caller sees no stream, not the error.
      if (stream == nullptr) delete buffer;
      stream = nullptr;
    }
  }
  g_streamState.store(stream != nullptr ? kStreamCreated : kStreamFree);
  return stream;
}

LogLine BeginLogLine(const wchar_t* streamName, LogLevel level, int line, const wchar_t* function,
                     const wchar_t* file) {
  if (!g_streamRundown.Acquire()) return LogLine();
  logstream* stream = GetLogStream(streamName, true);
  if (stream == nullptr) {
    g_streamRundown.Release();
    return LogLine();
  }
  stream->Lock();
  stream->level = level;
  stream->line = line;
  stream->function = function;
  stream->file = file;
  stream->clear();
  return LogLine(stream);
}

void CloseLogStream() {
  // Lines are refused from now on and running ones are waited for; then the
  // stream (and its buffer and lock) goes.
  const bool drained = g_streamRundown.Close(kShutdownWaitMs);
  const ULONGLONG deadline = GetTickCount64() + kShutdownWaitMs;
  int spins = 0;
  for (;;) {
    long state = g_streamState.load();
    if (state == kStreamClosed) return;
    if (state != kStreamBusy && g_streamState.compare_exchange_strong(state, kStreamClosed)) break;
    // A creator that never finished (its thread ended): leave it all.
    if (GetTickCount64() >= deadline) return;
    PauseSpin(&spins);
  }
  logstream* stream = g_stream;
  g_stream = nullptr;
  if (drained) delete stream;
}

// The end of one line's use of the stream (LogLine releases it).
void EndLogStreamUse() noexcept { g_streamRundown.Release(); }

}  // namespace internal
}  // namespace Halden

logstream* GetLogStream(bool create) {
  return Halden::internal::GetLogStream(Halden::kLogStreamNameFernwick, create);
}

logstream* GetLogStream() { return Halden::internal::GetLogStream(Halden::kLogStreamNameCommon, true); }

LogLine LogLineBegin(LogLevel level, int line, const wchar_t* function, const wchar_t* file) {
  return Halden::internal::BeginLogLine(Halden::kLogStreamNameFernwick, level, line, function, file);
}

LogLine LogLineBegin(int line, const wchar_t* function) {
  return Halden::internal::BeginLogLine(Halden::kLogStreamNameCommon, LOG_LEVEL_NORMAL, line, function,
                                        g_sourceFile.load());
}

void SetLogStreamSourceFile(const wchar_t* file) { g_sourceFile.store(file != nullptr ? file : L""); }

void LogLineEnd(LogLine& line) { line.End(); }
