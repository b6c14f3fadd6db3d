// The jobs program's run around its job: an exception out of making or
// running the job is logged and ends the run as a failed job does, with the
// single-instance mutex released. The run is driven in a fresh copy of this
// test program, whose log calls reach a recording logger.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "JobsConstants.h"
#include "LogTestDoubles.h"
#include "ZyrCommonBuildMain.h"
#include "log/DefaultLogBuilder.h"
#include "log/Log.h"
#include "system/UniqueHandle.h"

namespace {

class OutOfMemoryJob : public ICBJobs {
 public:
  int ProcessJob() override { throw std::bad_alloc(); }
};

std::shared_ptr<ICBJobs> JobRunningOutOfMemory(const std::wstring&) { return std::make_shared<OutOfMemoryJob>(); }
std::shared_ptr<ICBJobs> JobThatCannotBeMade(const std::wstring&) { throw std::length_error("no room for the job"); }
std::shared_ptr<ICBJobs> JobThrowingANumber(const std::wstring&) { throw 42; }

TEST(JobBoundary, AnExceptionFromTheJobIsLoggedCriticalAndTheRunEndsAsForAFailedJob) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<ZyrTest::FakeLogState>();
    static ZyrTest::FakeBuilder builder([] { return new ZyrTest::FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    struct Case {
      const char* name;
      JobGetter getJob;
      const wchar_t* logged;
    };
    const Case cases[] = {
        {"the job runs out of memory", JobRunningOutOfMemory, L"The job ended with an exception: std::bad_alloc"},
        {"the job cannot be made", JobThatCannotBeMade, L"The job ended with an exception: no room for the job"},
        {"not a standard exception", JobThrowingANumber, L"The job ended with an exception: unknown"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      state->records.clear();
      EXPECT_EQ(0, ZyrCommonBuildMain(L"/context=4", c.getJob));
      int critical = 0;
      for (const ZyrTest::LoggedRecord& record : state->Records()) {
        if (record.level == LOG_LEVEL_CRITICAL) {
          ++critical;
          EXPECT_EQ(std::wstring(c.logged), record.text);
        }
      }
      EXPECT_EQ(1, critical);
      // The guard gave the mutex up: the next run is not refused.
      Halden::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, Jobs::kSingleInstanceMutexName));
      EXPECT_TRUE(mutex.IsValid());
      EXPECT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    }
  }));
}

}  // namespace
