#pragma once
// Test doubles of the logging pieces: loggers that record what reaches them,
// a builder that hands them out, a library handler that records reports, and
// a way to run a check in a fresh copy of the test program (module-wide
// logging state is built once per process).

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/FormatString.h"
#include "log/LogBuilderIf.h"
#include "log/LoggingHandler.h"
#include "log/LoggingIf.h"

namespace ZyrTest {

struct LoggedRecord {
  std::string via;  // "Write", "WriteEx", "LogFormatV"
  LogLevel level = 0;
  std::wstring sourceFile;
  std::wstring function;
  int line = 0;
  std::wstring text;
  DWORD threadId = 0;
};

// What a fake logger saw and how it answers; shared with the test.
struct FakeLogState {
  std::mutex mutex;
  std::vector<LoggedRecord> records;
  std::atomic<int> recordCount{0};
  std::atomic<int> initCalls{0};
  std::atomic<int> activateCalls{0};
  std::atomic<int> destroyed{0};
  int initResult = 0;
  int activateResult = 0;
  LogLevel threshold = LOG_LEVEL_INFORMATION;
  std::wstring initGroup;
  bool initGroupGiven = false;
  std::wstring initHost;
  bool initHostGiven = false;
  HMODULE initModule = nullptr;

  void Add(LoggedRecord record) {
    record.threadId = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(std::move(record));
    ++recordCount;
  }
  std::vector<LoggedRecord> Records() {
    std::lock_guard<std::mutex> lock(mutex);
    return records;
  }
};

template <typename Base>
class FakeLoggerT : public Base {
 public:
  explicit FakeLoggerT(std::shared_ptr<FakeLogState> state) : state_(std::move(state)) {}
  ~FakeLoggerT() override { ++state_->destroyed; }

  int Init(const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
           ETWLogging::LoggingConfigListenerIf*) override {
    ++state_->initCalls;
    state_->initGroupGiven = groupName != nullptr;
    state_->initGroup = groupName != nullptr ? groupName : L"";
    state_->initHostGiven = hostName != nullptr;
    state_->initHost = hostName != nullptr ? hostName : L"";
    state_->initModule = module;
    return state_->initResult;
  }
  int Activate() override {
    ++state_->activateCalls;
    return state_->activateResult;
  }
  int Deactivate() override { return 0; }
  void SetEnabled(bool) override {}
  bool IsLoggingEnabled() override { return true; }
  void LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                  const wchar_t* format, va_list args) override {
    Record("LogFormatV", level, sourceFile, function, line, Halden::FormatStringV(format, args));
  }
  int Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level,
            const wchar_t* text) override {
    Record("Write", level, sourceFile, function, line, text != nullptr ? text : L"");
    return 0;
  }
  bool IsEnabled(LogLevel level) override { return level >= state_->threshold; }
  void SetMaxEntries(unsigned) override {}
  unsigned GetMaxEntries() override { return 0; }
  void SetMaxSize(unsigned) override {}
  unsigned GetMaxSize() override { return 0; }
  LogLevel SetSeverity(LogLevel level) override { return state_->threshold = level; }
  LogLevel GetSeverity() override { return state_->threshold; }

 protected:
  void Record(const char* via, LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
              const std::wstring& text) {
    LoggedRecord record;
    record.via = via;
    record.level = level;
    record.sourceFile = sourceFile != nullptr ? sourceFile : L"";
    record.function = function != nullptr ? function : L"";
    record.line = line;
    record.text = text;
    state_->Add(std::move(record));
  }

  std::shared_ptr<FakeLogState> state_;
};

// A logger with only the base interface (as the text-file logger).
class FakePlainLogger : public FakeLoggerT<ETWLogging::CLoggingIf> {
 public:
  using FakeLoggerT::FakeLoggerT;
};

// A logger with the extended interface (as the ETW logger).
class FakeExLogger : public FakeLoggerT<ETWLogging::CLoggingIf_ex> {
 public:
  using FakeLoggerT::FakeLoggerT;
  int InitEx(const wchar_t*, const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
             ETWLogging::LoggingConfigListenerIf* listener) override {
    return Init(groupName, module, hostName, listener);
  }
  int WriteEx(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
              const wchar_t* text) override {
    Record("WriteEx", level, sourceFile, function, line, text != nullptr ? text : L"");
    return 0;
  }
};

// Hands out fake loggers; counts and records its calls.
class FakeBuilder : public ETWLogging::CLogBuilderIf_ex {
 public:
  struct Names {
    std::wstring application, group, host;
    bool applicationGiven = false, groupGiven = false, hostGiven = false;
    HMODULE module = nullptr;
    int mechanismOverride = 0;
  };

  explicit FakeBuilder(std::function<ETWLogging::CLoggingIf*()> make) : make_(std::move(make)) {}

  bool Build(const wchar_t* groupName, HMODULE module, const wchar_t* hostName, int mechanismOverride,
             ETWLogging::CLoggingIf** logger, Halden::CRegKey*) override {
    ++buildCalls;
    return Make(nullptr, groupName, module, hostName, mechanismOverride, logger, buildResult);
  }
  bool BuildEx(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
               int mechanismOverride, ETWLogging::CLoggingIf** logger, Halden::CRegKey*) override {
    ++buildExCalls;
    return Make(applicationName, groupName, module, hostName, mechanismOverride, logger, buildExResult);
  }

  std::atomic<int> buildCalls{0};
  std::atomic<int> buildExCalls{0};
  bool buildResult = true;
  bool buildExResult = true;
  // Throws from the next builds while above 0, counting down.
  std::atomic<int> throwingBuilds{0};
  Names lastNames;

 private:
  bool Make(const wchar_t* application, const wchar_t* group, HMODULE module, const wchar_t* host,
            int mechanismOverride, ETWLogging::CLoggingIf** logger, bool result) {
    if (throwingBuilds.load() > 0) {
      --throwingBuilds;
      throw std::runtime_error("builder failure");
    }
    lastNames.applicationGiven = application != nullptr;
    lastNames.application = application != nullptr ? application : L"";
    lastNames.groupGiven = group != nullptr;
    lastNames.group = group != nullptr ? group : L"";
    lastNames.hostGiven = host != nullptr;
    lastNames.host = host != nullptr ? host : L"";
    lastNames.module = module;
    lastNames.mechanismOverride = mechanismOverride;
    if (!result) return false;
    *logger = make_();
    return *logger != nullptr;
  }

  std::function<ETWLogging::CLoggingIf*()> make_;
};

// Records the library reports it handles.
class RecordingHandler : public Halden::ILoggingHandler {
 public:
  struct Report {
    int type;
    std::wstring sourceFile, function;
    int line;
    std::wstring text;
  };
  void Handle(int messageType, const wchar_t* sourceFile, const wchar_t* function, int line,
              const wchar_t* text) override {
    reports.push_back({messageType, sourceFile != nullptr ? sourceFile : L"", function != nullptr ? function : L"",
                       line, text != nullptr ? text : L""});
  }
  std::vector<Report> reports;
};

inline bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace ZyrTest

// Runs the callable body in a fresh copy of this test program, where the module's logging
// state (process logger, library handler, log stream) starts empty, and
// expects it to end normally with no failed expectation. The copy runs only
// this test; its failures print to the shared output.
#define ZYR_EXPECT_IN_FRESH_PROCESS(body)                                           \
  EXPECT_EXIT(                                                                      \
      {                                                                             \
        (body)();                                                                   \
        std::fflush(stdout);                                                        \
        std::exit(::testing::Test::HasFailure() ? 1 : 0);                           \
      },                                                                            \
      ::testing::ExitedWithCode(0), "")
