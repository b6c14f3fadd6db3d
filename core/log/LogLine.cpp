/*
 * Ends a log line once, by writing or dropping it. A non-null stream_ means this object owes one
 * unlock and one rundown release; End and Abandon clear it before they touch the stream, so the
 * destructor does nothing after End, and insertions into an ended line are ignored.
 */
#include "log/LogLine.h"

#include "log/LogStream.h"
#include "log/LogStreamBuf.h"

namespace Halden {
namespace internal {
void EndLogStreamUse() noexcept;
}
}  // namespace Halden

LogLine& LogLine::operator=(LogLine&& other) noexcept {
  if (this != &other) {
    // The line being replaced goes first, or its lock and reference would never be given back.
    Abandon();
    stream_ = other.stream_;
    other.stream_ = nullptr;
  }
  return *this;
}

LogLine::~LogLine() { Abandon(); }

std::wostream& LogLine::Stream() noexcept { return *stream_; }

LogLine& LogLine::operator<<(std::wostream& (*manipulator)(std::wostream&)) noexcept {
  if (stream_ == nullptr) return *this;
  try {
    manipulator(*stream_);
  } catch (...) {
    Fail();
  }
  return *this;
}

LogLine& LogLine::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept {
  if (stream_ == nullptr) return *this;
  try {
    manipulator(*stream_);
  } catch (...) {
    Fail();
  }
  return *this;
}

LogLine& LogLine::operator<<(const std::string& text) noexcept {
  if (stream_ == nullptr) return *this;
  try {
    *stream_ << text.c_str();
  } catch (...) {
    Fail();
  }
  return *this;
}

void LogLine::Fail() noexcept {
  try {
    // The bad state makes later insertions do nothing and sends End to Discard instead of flush.
    stream_->setstate(std::ios_base::badbit);
  } catch (...) {
  }
}

void LogLine::End() noexcept {
  if (stream_ == nullptr) return;
  logstream* stream = stream_;
  stream_ = nullptr;
  try {
    if (stream->good()) {
      stream->flush();
    } else {
      stream->GetBuffer()->Discard();
    }
    stream->clear();
  } catch (...) {
  }
  stream->Unlock();
  // Comes after Unlock: once the last reference is gone, CloseLogStream may delete the stream and
  // its lock.
  Halden::internal::EndLogStreamUse();
}

void LogLine::Abandon() noexcept {
  if (stream_ == nullptr) return;
  logstream* stream = stream_;
  stream_ = nullptr;
  try {
    stream->GetBuffer()->Discard();
    stream->clear();
  } catch (...) {
  }
  stream->Unlock();
  Halden::internal::EndLogStreamUse();
}
