#pragma once
// LogLine: one line of the log stream, from LogLineBegin to LogLineEnd. It
// holds the stream's lock; insertions go to the stream. A line that ends
// without LogLineEnd (an exception in the caller) is dropped and the lock
// left. Insertions never throw: a failing insertion drops the line.

#include <ostream>
#include <string>

class logstream;

class LogLine {
 public:
  LogLine() noexcept = default;
  explicit LogLine(logstream* stream) noexcept : stream_(stream) {}
  LogLine(LogLine&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  LogLine& operator=(LogLine&& other) noexcept;
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  ~LogLine();

  template <typename T>
  LogLine& operator<<(const T& value) noexcept {
    if (stream_ == nullptr) return *this;
    try {
      Stream() << value;
    } catch (...) {
      Fail();
    }
    return *this;
  }
  LogLine& operator<<(std::wostream& (*manipulator)(std::wostream&)) noexcept;
  LogLine& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) noexcept;
  LogLine& operator<<(const std::string& text) noexcept;

  // Writes the line and leaves the lock (LogLineEnd).
  void End() noexcept;
  bool IsActive() const noexcept { return stream_ != nullptr; }

 private:
  std::wostream& Stream() noexcept;
  void Fail() noexcept;
  void Abandon() noexcept;

  logstream* stream_ = nullptr;
};
