/*
 * Tests the wide-character log stream at two levels. First, a stream over a logger owned by the
 * test shows how each flush turns the buffered text and the stream's level, line, function and
 * file into one record. Then the module's shared stream is driven through LogLineBegin, insertions
 * and LogLineEnd, from its creation on first use to the closing at module exit. That stream and
 * its logger are process-wide, so each such case runs in a fresh process and installs its builder
 * before the first line.
 */
#include "log/LogStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/DefaultLogBuilder.h"
#include "system/FormatString.h"
#include "log/LogStreamBuf.h"
#include "LogTestDoubles.h"
#include "log/ProcessLogger.h"
#include "TestSupport.h"

namespace {

using ZyrTest::FakeBuilder;
using ZyrTest::FakeExLogger;
using ZyrTest::FakeLogState;
using ZyrTest::FakePlainLogger;
using ZyrTest::LoggedRecord;

// --- The stream over a logger of the test's own ----------------------------------

TEST(LogStreamBuffer, EachFlushHandsOneLineToTheLogger) {
  struct Case {
    bool extended;
    // The logger entry point the fake notes down: WriteEx for the extended interface, LogFormatV
    // for the plain one.
    const char* via;
  } cases[] = {{true, "WriteEx"}, {false, "LogFormatV"}};
  for (const Case& c : cases) {
    auto state = std::make_shared<FakeLogState>();
    std::unique_ptr<ETWLogging::CLoggingIf> logger(c.extended ? static_cast<ETWLogging::CLoggingIf*>(new FakeExLogger(state))
                                                              : new FakePlainLogger(state));
    // The buffer is given a bare pointer, so the logger is declared before the stream and
    // destroyed after it.
    logstream stream(new logstreambuf(logger.get()));
    stream.level = LOG_LEVEL_ERROR;
    stream.line = 31;
    stream.function = L"WMIProductDetection::Query";
    stream.file = L"WMIProductDetection.cpp";

    // The percent signs must arrive unchanged. LogFormatV takes a format, so text handed over as
    // the format itself would have its %s and %d expanded.
    stream << L"a longer first line, 100% %s %d";
    stream.flush();
    stream << L"short";
    stream.flush();
    stream.flush();  // a line with no text

    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 3u) << c.via;
    EXPECT_EQ(records[0].via, c.via);
    EXPECT_EQ(records[0].text, L"a longer first line, 100% %s %d");
    EXPECT_EQ(records[0].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(records[0].line, 31);
    EXPECT_EQ(records[0].function, L"WMIProductDetection::Query");
    EXPECT_EQ(records[0].sourceFile, L"WMIProductDetection.cpp");
    // Only the second line's text, not the rest of the first.
    EXPECT_EQ(records[1].text, L"short");
    EXPECT_EQ(records[2].text, L"");
    // The logger is activated as by the log calls, so that a module that
    // logs only through the stream registers its provider.
    EXPECT_EQ(state->activateCalls.load(), 3) << c.via;
  }
}

TEST(LogStreamBuffer, AFailedActivationDropsTheLine) {
  auto state = std::make_shared<FakeLogState>();
  // With activation failing, the flush must leave no record at all, and the caller sees no
  // exception.
  state->activateResult = ERROR_ACCESS_DENIED;
  FakeExLogger logger(state);
  logstream stream(new logstreambuf(&logger));
  stream << L"dropped";
  stream.flush();
  EXPECT_TRUE(state->Records().empty());
}

// --- The module's stream (each case in a fresh process) ---------------------------

struct Thrower {};
// Throws in the middle of an insertion chain, as a caller's own operator might.
std::wostream& operator<<(std::wostream& stream, const Thrower&) { throw std::runtime_error("insertion"); }

TEST(ModuleLogStream, LinesBecomeRecordsOfTheProcessLoggerItBuilds) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    // Static because the stream and the process logger outlive this lambda. It also lets the
    // builder's lambda, which captures nothing, use the state.
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // Passing false only asks for the stream and must not create it, so the answer is null until
    // the first line begins.
    EXPECT_EQ(GetLogStream(false), nullptr);

    LogLine line = LogLineBegin(LOG_LEVEL_ERROR, 12, L"CVqWMIProductInfo::Load", L"WMISecurityStatus.cpp");
    // Mixes wide, narrow and std::string text with numbers in one line; after std::hex, 255 comes
    // out as ff.
    line << L"wide " << "narrow " << std::string("string ") << 42 << L' ' << std::hex << 255;
    LogLineEnd(line);
    LogLine second = LogLineBegin(LOG_LEVEL_NORMAL, 13, L"F", L"f.cpp");
    second << L"next";
    LogLineEnd(second);

    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, L"wide narrow string 42 ff");
    EXPECT_EQ(records[0].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(records[0].line, 12);
    EXPECT_EQ(records[0].function, L"CVqWMIProductInfo::Load");
    EXPECT_EQ(records[0].sourceFile, L"WMISecurityStatus.cpp");
    EXPECT_EQ(records[1].text, L"next");
    EXPECT_EQ(records[1].level, LOG_LEVEL_NORMAL);
    EXPECT_GE(state->activateCalls.load(), 2);

    // The stream built the module's process logger with its own name as
    // group and this module as module; the log calls share it.
    EXPECT_EQ(builder.buildExCalls.load(), 1);
    EXPECT_EQ(builder.lastNames.group, L"Fernwick");
    EXPECT_FALSE(builder.lastNames.applicationGiven);
    EXPECT_FALSE(builder.lastNames.hostGiven);
    EXPECT_EQ(builder.lastNames.module, GetModuleHandleW(nullptr));
    // The log call reuses the logger built for the stream: the records rise from 2 to 3 while the
    // build count stays at 1.
    ZYR_LOG(LOG_LEVEL_ERROR, L"through the log calls");
    EXPECT_EQ(state->Records().size(), 3u);
    EXPECT_EQ(builder.buildExCalls.load(), 1);
    EXPECT_NE(GetLogStream(false), nullptr);
  }));
}

TEST(ModuleLogStream, TheIdleMonitorFormWritesLevelOneWithItsFile) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakePlainLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // The short form of LogLineBegin below takes neither file nor level, so the file has to be set
    // before the line begins.
    SetLogStreamSourceFile(L"OobeSentry.cpp");
    LogLine line = LogLineBegin(88, L"GetMaximumDelay");
    line << "GetMaximumDelay()  dwMaximumDelay : " << 10u;
    LogLineEnd(line);
    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].via, "LogFormatV");
    EXPECT_EQ(records[0].level, LOG_LEVEL_NORMAL);
    EXPECT_EQ(records[0].sourceFile, L"OobeSentry.cpp");
    EXPECT_EQ(records[0].function, L"GetMaximumDelay");
    EXPECT_EQ(records[0].line, 88);
    EXPECT_EQ(records[0].text, L"GetMaximumDelay()  dwMaximumDelay : 10");
    // A logger first built through this form gets the group Common, not Fernwick as in the test
    // above.
    EXPECT_EQ(builder.lastNames.group, L"Common");
    // Repeated calls return the same stream.
    EXPECT_EQ(GetLogStream(), GetLogStream());
  }));
}

void WriteLines(int thread, HANDLE start) {
  WaitForSingleObject(start, INFINITE);
  for (int i = 0; i < 200; ++i) {
    // The thread number is passed as the source line, so that the test can tell from a record
    // which thread wrote it.
    LogLine line = LogLineBegin(LOG_LEVEL_ERROR, thread, L"Writer", L"w.cpp");
    line << L"thread " << thread << L" line " << i << L" end";
    LogLineEnd(line);
  }
}

TEST(ModuleLogStream, ThreadsShareOneStreamAndTheirLinesNeverMix) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // A manual-reset event, so one SetEvent releases all 16 threads, including any that reach the
    // wait later.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) threads.emplace_back(WriteLines, t, start);
    SetEvent(start);
    for (auto& thread : threads) thread.join();
    CloseHandle(start);
    EXPECT_EQ(builder.buildExCalls.load(), 1);
    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 16u * 200u);
    std::vector<int> next(16, 0);
    for (const LoggedRecord& record : records) {
      // Both checks guard the index into next, and they stop the test where a wrong number would
      // reach outside the vector.
      ASSERT_GE(record.line, 0);
      ASSERT_LT(record.line, 16);
      // Each record is its own thread's next line, whole.
      EXPECT_EQ(record.text, Halden::FormatString(L"thread %d line %d end", record.line, next[record.line]));
      ++next[record.line];
    }
  }));
}

TEST(ModuleLogStream, AFailedOrAbandonedLineLeavesTheStreamUsable) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    {
      LogLine line = LogLineBegin(LOG_LEVEL_ERROR, 1, L"F", L"f.cpp");
      // The exception must not leave this statement. The whole line is then dropped, "before "
      // included, and LogLineEnd writes no record.
      line << L"before " << Thrower() << L"after";
      LogLineEnd(line);
    }
    {
      // Left without LogLineEnd, as when the caller throws mid-line.
      LogLine line = LogLineBegin(LOG_LEVEL_ERROR, 2, L"F", L"f.cpp");
      // The end of the scope destroys the line, which must discard its text and release the
      // stream.
      line << L"abandoned";
    }
    // Another thread gets the lock, and its line holds only its own text.
    std::thread other([] {
      // Runs on a thread of its own, because a lock that lets its owner enter again would not
      // reveal that an earlier line still held it.
      LogLine line = LogLineBegin(LOG_LEVEL_ERROR, 3, L"F", L"f.cpp");
      line << L"other thread";
      LogLineEnd(line);
    });
    other.join();
    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, L"other thread");
    EXPECT_EQ(records[0].line, 3);
  }));
}

TEST(ModuleLogStream, AFailedCreationDoesNotThrowAndIsTriedAgain) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    // Only the first build throws, so the second attempt below can succeed.
    builder.throwingBuilds = 1;
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    LogLine failed = LogLineBegin(LOG_LEVEL_ERROR, 1, L"F", L"f.cpp");
    // The line is inactive after the failed creation, and inserting into it or ending it must do
    // nothing.
    EXPECT_FALSE(failed.IsActive());
    failed << L"dropped";
    LogLineEnd(failed);
    // No stream is kept from the failed attempt, and the next LogLineBegin tries to create it
    // again.
    EXPECT_EQ(GetLogStream(false), nullptr);
    LogLine line = LogLineBegin(LOG_LEVEL_ERROR, 2, L"F", L"f.cpp");
    line << L"second try";
    LogLineEnd(line);
    ASSERT_EQ(state->Records().size(), 1u);
    EXPECT_EQ(state->Records()[0].text, L"second try");
  }));
}

TEST(ModuleLogStream, LinesAfterModuleExitAreDropped) {
  // Either piece may go first at module exit.
  for (bool streamFirst : {true, false}) {
    ZYR_EXPECT_IN_FRESH_PROCESS(([streamFirst] {
      static auto state = std::make_shared<FakeLogState>();
      static FakeBuilder builder([] { return new FakeExLogger(state); });
      ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
      // One line is written first, so that both the stream and its logger exist when one of them
      // is closed.
      LogLine line = LogLineBegin(LOG_LEVEL_ERROR, 1, L"F", L"f.cpp");
      line << L"before exit";
      LogLineEnd(line);
      if (streamFirst) {
        Halden::internal::CloseLogStream();
        EXPECT_EQ(GetLogStream(false), nullptr);
      } else {
        // Closes the logger underneath while the stream itself has not been closed.
        ProcessLogger::CloseModule();
      }
      // Unlike after a failed creation, a new line must not bring logging back, so the count stays
      // at 1 in both orders.
      LogLine late = LogLineBegin(LOG_LEVEL_ERROR, 2, L"F", L"f.cpp");
      late << L"after exit";
      LogLineEnd(late);
      EXPECT_EQ(state->Records().size(), 1u);
    }));
  }
}

// Never returns; the thread that runs it goes on until the process ends.
void StreamForever() {
  for (;;) {
    LogLine line = LogLineBegin(LOG_LEVEL_ERROR, 1, L"F", L"f.cpp");
    line << L"still running";
    LogLineEnd(line);
  }
}

TEST(ModuleLogStream, ProcessExitWhileAnotherThreadWritesLinesDoesNotCrash) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // Detached because a thread that never ends cannot be joined, and because it has to be still
    // writing when exit begins.
    std::thread(StreamForever).detach();
    // More than 100 records show that the writer is well under way, past the creation of the
    // stream and the logger.
    ASSERT_TRUE(ZyrTest::WaitFor([] { return state->recordCount.load() > 100; }, 10000));
    // std::exit destroys the static objects while the other thread is still writing, which is the
    // situation under test. It does not return, so earlier failures have to be passed on through
    // the exit code.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }));
}

}  // namespace
