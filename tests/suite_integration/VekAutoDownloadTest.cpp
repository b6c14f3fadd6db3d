// The suite's automatic download as the jobs program asks about it and
// starts it, through the built library's exports; the bound of the wait for
// the suite's updater through the library's code in this program.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "LogTestDoubles.h"
#include "SuiteFixture.h"
#include "VekAutoDownload.h"
#include "log/DefaultLogBuilder.h"
#include "log/Log.h"

namespace {

using SuiteTest::ResultFn;
using SuiteTest::ResultOutFn;

// How the suite scheduler's automatic-download task is recorded.
struct TaskRecord {
  const wchar_t* params;  // null: no "TaskParams"
  bool container;         // false: stored in the clear
};
// The flag is irrelevant here, since SeedTask returns on null parameters before it looks at the
// container setting.
constexpr TaskRecord kNoTask = {nullptr, true};

// Both storage forms use the same key and value name, so a clear record differs from a container
// record only in how the text is held. A failed ASSERT in a helper like this one marks the test as
// failed but returns from the helper alone; the calling test goes on with its next statement.
void SeedTask(const TaskRecord& task) {
  if (task.params == nullptr) return;
  const LONG result = task.container ? SuiteTest::SetContainerText(Vek::kAutoDownloadTaskKeyPath, Vek::kValueTaskParams, task.params)
                                     : SuiteTest::SetText(Vek::kAutoDownloadTaskKeyPath, Vek::kValueTaskParams, task.params);
  ASSERT_EQ(result, ERROR_SUCCESS);
}

// An empty optional leaves the value absent, which is not the same as storing 0: for the
// completion value, 0 reads back with ERROR_SUCCESS, while an absent one gives
// ERROR_FILE_NOT_FOUND.
void SeedDword(const wchar_t* key, const wchar_t* name, std::optional<DWORD> value) {
  if (value) {
    ASSERT_EQ(SuiteTest::SetDword(key, name, *value), ERROR_SUCCESS);
  }
}

// Two answers are checked per row: the result tells whether the value could be read as a DWORD,
// and the out value tells whether it is exactly 1. A stored 2 therefore gives ERROR_SUCCESS
// together with 0, so a caller that looks at the result alone would mistake it for a finished
// download.
TEST(VekAutoDownload, CompletedOnlyWhenTheSuiteSaysExactlyOne) {
  struct Case {
    const char* what;
    std::optional<DWORD> complete;
    const wchar_t* text;  // stored as REG_SZ instead, when set
    int result;
    int completed;
  } cases[] = {
      {"one", 1u, nullptr, ERROR_SUCCESS, 1},
      {"two", 2u, nullptr, ERROR_SUCCESS, 0},
      {"zero", 0u, nullptr, ERROR_SUCCESS, 0},
      {"all bits", 0xFFFFFFFFu, nullptr, ERROR_SUCCESS, 0},
      {"missing", std::nullopt, nullptr, ERROR_FILE_NOT_FOUND, 0},
      // Text "1" is not the suite's DWORD; it must not read as a number.
      {"text one", std::nullopt, L"1", ERROR_INVALID_DATA, 0},
  };
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded()) << "error " << GetLastError();
  auto isCompleted = library.Export<ResultOutFn>("IsVekAutoDownloadCompleted");
  ASSERT_NE(isCompleted, nullptr);
  for (const Case& c : cases) {
    // The places are made anew for each row because the rows depend on a clean start: "missing"
    // follows rows that stored a number and still expects ERROR_FILE_NOT_FOUND.
    SuiteTest::Places places;
    SeedDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueAutoDownloadComplete, c.complete);
    if (c.text != nullptr) {
      ASSERT_EQ(SuiteTest::SetText(Vek::kAutoDownloadProgressKeyPath, Vek::kValueAutoDownloadComplete, c.text), 0);
    }
    // 7 is neither of the two possible answers, so the check below also proves that the export
    // writes 0 on the failing rows instead of leaving the variable alone.
    int completed = 7;
    EXPECT_EQ(isCompleted(&completed), c.result) << c.what;
    EXPECT_EQ(completed, c.completed) << c.what;
  }
}

// The limit comes from the override, then the settings, then a default, and the attempts are over
// once the trial count is at or above it. The first two rows pin the default: 3 trials are over, 2
// are not. In the row with override 5, settings 2 and 4 trials the answer is 0 because 4 is below
// 5; had the settings won, 4 against 2 would have given 1.
TEST(VekAutoDownload, AttemptsAreOverOnlyAtTheLimitAndWithoutTheSuitesTask) {
  // The task counts when its whole text matches without regard to case and it sits in the
  // container. The first two records meet that and keep the attempts open at the limit; the blank,
  // the longer text and the clear storage each break one condition, so their rows expect 1.
  constexpr TaskRecord kTaskUpper = {L"/ADDFEATURE", true};
  constexpr TaskRecord kTaskMixed = {L"/AddFeature", true};
  constexpr TaskRecord kTaskBlank = {L"/addfeature ", true};
  constexpr TaskRecord kTaskOther = {L"/addfeature/silent", true};
  constexpr TaskRecord kTaskClear = {L"/addfeature", false};
  struct Case {
    const char* what;
    std::optional<DWORD> overrideMax;
    std::optional<DWORD> settingsMax;
    // Without a trial count the call fails with ERROR_FILE_NOT_FOUND and answers 0, even when the
    // limit is 0 and a count taken as 0 would already have reached it. The row "counts compare
    // unsigned" uses 0xFFFFFFFF, which as a signed number would be -1 and fall below the limit of
    // 3.
    std::optional<DWORD> trialCount;
    TaskRecord task;
    int result;
    int over;
  } cases[] = {
      {"default limit reached, no task", {}, {}, 3u, kNoTask, ERROR_SUCCESS, 1},
      {"below the default limit", {}, {}, 2u, kNoTask, ERROR_SUCCESS, 0},
      {"limit reached, task in capitals", {}, {}, 3u, kTaskUpper, ERROR_SUCCESS, 0},
      {"limit reached, task in mixed case", {}, {}, 4u, kTaskMixed, ERROR_SUCCESS, 0},
      {"limit reached, task with a trailing blank", {}, {}, 3u, kTaskBlank, ERROR_SUCCESS, 1},
      {"limit reached, other parameters", {}, {}, 3u, kTaskOther, ERROR_SUCCESS, 1},
      {"limit reached, task stored in the clear", {}, {}, 3u, kTaskClear, ERROR_SUCCESS, 1},
      {"the override holds over the settings", 5u, 2u, 4u, kNoTask, ERROR_SUCCESS, 0},
      {"the settings without an override", {}, 2u, 2u, kNoTask, ERROR_SUCCESS, 1},
      {"the settings hold over the default", {}, 5u, 4u, kNoTask, ERROR_SUCCESS, 0},
      {"an override of 0 is a limit", 0u, 10u, 0u, kNoTask, ERROR_SUCCESS, 1},
      {"counts compare unsigned", {}, {}, 0xFFFFFFFFu, kNoTask, ERROR_SUCCESS, 1},
      {"no trial count", {}, {}, {}, kNoTask, ERROR_FILE_NOT_FOUND, 0},
      {"no trial count, limit 0", 0u, {}, {}, kNoTask, ERROR_FILE_NOT_FOUND, 0},
  };
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded());
  auto isOver = library.Export<ResultOutFn>("IsAutodownloadMaxAttemptOver");
  ASSERT_NE(isOver, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SuiteTest::Places places;
    SeedDword(Vek::kAutoDownloadOverrideKeyPath, Vek::kValueMaxRetry, c.overrideMax);
    SeedDword(Vek::kAutoDownloadSettingsKeyPath, Vek::kValueMaxRetry, c.settingsMax);
    SeedDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueTrialCount, c.trialCount);
    SeedTask(c.task);
    int over = 7;
    EXPECT_EQ(isOver(&over), c.result);
    EXPECT_EQ(over, c.over);
  }
}

// Both values are seeded so that a call with a valid pointer would find something to report. The
// refusal can then come from the null pointer alone and not from a value that is absent.
TEST(VekAutoDownload, AMissingOutValueIsRefused) {
  SuiteTest::Places places;
  ASSERT_EQ(SuiteTest::SetDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueTrialCount, 9), ERROR_SUCCESS);
  ASSERT_EQ(SuiteTest::SetDword(Vek::kAutoDownloadProgressKeyPath, Vek::kValueAutoDownloadComplete, 1), ERROR_SUCCESS);
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded());
  for (const char* name : {"IsVekAutoDownloadCompleted", "IsAutodownloadMaxAttemptOver"}) {
    EXPECT_EQ(library.Export<ResultOutFn>(name)(nullptr), ERROR_INVALID_PARAMETER) << name;
  }
}

// The updater path the library forms: the short form of Program Files.
std::wstring ExpectedUpdaterPath() {
  const std::wstring folder = SuiteTest::ProgramFilesFolder();
  wchar_t shortFolder[MAX_PATH] = {};
  // GetShortPathNameW returns 0 on failure and the needed size, terminator included, when the
  // buffer is too small; only a length from 1 to MAX_PATH - 1 means that the buffer holds the
  // path. Otherwise the long folder is used. Just the folder is shortened, and the part below it
  // is appended as written.
  const DWORD length = GetShortPathNameW(folder.c_str(), shortFolder, MAX_PATH);
  return (length != 0 && length < MAX_PATH ? std::wstring(shortFolder) : folder) + L"\\TarselOnline\\Agent\\VqUpdate.exe";
}

// The rows separate three outcomes: the suite's task is present and nothing starts, the updater
// runs and its exit code comes back unchanged (1603 in, 1603 out), or the updater is absent or
// unsigned and the call returns ERROR_INVALID_PARAMETER without starting it.
TEST(VekAutoDownload, TheUpdaterRunsOnlyWithoutTheSuitesTaskAndItsExitCodeIsTheResult) {
  enum class Updater { kNone, kSigned, kUnsigned };
  struct Case {
    const char* what;
    TaskRecord task;
    Updater updater;
    const char* config;
    int result;
    // Needed beside the result, because a skipped run and a successful run both return
    // ERROR_SUCCESS.
    bool started;
  } cases[] = {
      {"task present", {L"/AddFeature", true}, Updater::kSigned, "exit=0\n", ERROR_SUCCESS, false},
      {"no task, updater succeeds", kNoTask, Updater::kSigned, "exit=0\n", ERROR_SUCCESS, true},
      {"task with a trailing blank", {L"/addfeature ", true}, Updater::kSigned, "exit=0\n", ERROR_SUCCESS, true},
      {"task stored in the clear", {L"/addfeature", false}, Updater::kSigned, "exit=0\n", ERROR_SUCCESS, true},
      {"no task, updater fails", kNoTask, Updater::kSigned, "exit=1603\n", 1603, true},
      {"no task, unsigned updater", kNoTask, Updater::kUnsigned, "exit=0\n", ERROR_INVALID_PARAMETER, false},
      {"no task, no updater", kNoTask, Updater::kNone, "", ERROR_INVALID_PARAMETER, false},
  };
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded());
  auto run = library.Export<ResultFn>("RunVekAutoDownload");
  ASSERT_NE(run, nullptr);
  // Compared as a whole later on, so the quotes around the path and the single blank before the
  // switch are part of what is checked.
  const std::wstring expectedCommandLine = L"\"" + ExpectedUpdaterPath() + L"\" /autodownload";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SuiteTest::Places places;
    SeedTask(c.task);
    SuiteTest::UpdaterStandIn updater(c.updater != Updater::kUnsigned, c.config);
    ASSERT_TRUE(updater.Installed());
    if (c.updater == Updater::kNone) {
      ASSERT_TRUE(DeleteFileW(updater.ProgramPath().c_str()));
    }
    EXPECT_EQ(run(), c.result);
    // The call waits for the updater, so its record is complete on return.
    EXPECT_EQ(updater.Started(), c.started);
    if (c.started) {
      EXPECT_EQ(updater.CommandLine(), expectedCommandLine);
    }
  }
}

TEST(VekAutoDownload, AJobPassSeesWhatTheUpdaterLeftBehind) {
  // As the automatic-download job asks: attempts over? run, completed?
  struct Case {
    const char* config;
    int completed;
    int over;
  } cases[] = {
      {"autodownloadcomplete=1\ntrialcount=1\n", 1, 0},
      {"autodownloadcomplete=2\ntrialcount=3\n", 0, 1},
  };
  SuiteTest::Library library;
  ASSERT_TRUE(library.Loaded());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    SuiteTest::Places places;
    SuiteTest::UpdaterStandIn updater(true, c.config);
    ASSERT_TRUE(updater.Installed());
    int value = 7;
    // Before the first run the suite has no trial count.
    EXPECT_EQ(library.Export<ResultOutFn>("IsAutodownloadMaxAttemptOver")(&value), ERROR_FILE_NOT_FOUND);
    // The failed call has replaced the 7 with 0, so a job that ignores the result reads "not over"
    // before the first run.
    EXPECT_EQ(value, 0);
    // Fatal on failure, since the questions below are about what this run wrote.
    ASSERT_EQ(library.Export<ResultFn>("RunVekAutoDownload")(), ERROR_SUCCESS);
    EXPECT_EQ(library.Export<ResultOutFn>("IsVekAutoDownloadCompleted")(&value), ERROR_SUCCESS);
    EXPECT_EQ(value, c.completed);
    EXPECT_EQ(library.Export<ResultOutFn>("IsAutodownloadMaxAttemptOver")(&value), ERROR_SUCCESS);
    EXPECT_EQ(value, c.over);
  }
}

TEST(VekAutoDownload, AnUpdaterStillRunningAtTheBoundIsLeftRunningAndTheDownloadHasNotCompleted) {
  // In a fresh copy of this program, whose log calls reach a recording logger.
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    // Static, so that the lambda in the next line can use it without a capture, and so that the
    // logger state and the builder registered by address live as long as the process.
    static auto state = std::make_shared<ZyrTest::FakeLogState>();
    static ZyrTest::FakeBuilder builder([] { return new ZyrTest::FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // The expected log text below spells this number out, so the two have to change together.
    constexpr DWORD kBoundMs = 2000;
    SuiteTest::Places places;
    // Hung for longer than any test runs; it is ended below.
    SuiteTest::UpdaterStandIn updater(true, "hangms=600000\n");
    ASSERT_TRUE(updater.Installed());

    // STILL_ACTIVE (259) stands in the place of an exit code here: the wait ran out and there is
    // no real one to return.
    EXPECT_EQ(static_cast<int>(STILL_ACTIVE), CVekAutoDownload::pfSchedulerSetAutoDownload(kBoundMs));

    ASSERT_TRUE(ZyrTest::WaitFor([&] { return updater.ProcessId() != 0; }, 20000));
    Halden::UniqueHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, updater.ProcessId()));
    ASSERT_TRUE(process.IsValid());
    // Left running: the wait ended, the updater did not.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process.Get(), 0));
    // The log line gives the path without the quotes that the real command line has around it.
    const std::wstring expected = L"CVekAutoDownload::pfSchedulerSetAutoDownload - " + ExpectedUpdaterPath() +
                                  L" /autodownload still runs after 2000 ms, no longer waiting for it";
    // Records of other levels are passed over, so further informational lines do not break the
    // test, but a second error line does, even one with the same text.
    int errors = 0;
    for (const ZyrTest::LoggedRecord& record : state->Records()) {
      if (record.level != LOG_LEVEL_ERROR) continue;
      ++errors;
      EXPECT_EQ(expected, record.text);
    }
    EXPECT_EQ(1, errors);
    // As the job asks next: the download has not completed.
    int completed = 7;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, CVekAutoDownload::IsVekAutoDownloadCompleted(&completed));
    EXPECT_EQ(0, completed);

    TerminateProcess(process.Get(), 0);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(process.Get(), 20000));
  }));
}

}  // namespace
