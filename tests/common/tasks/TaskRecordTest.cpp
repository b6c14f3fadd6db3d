/*
 * Tests the two text checks that a task record relies on and the conversion between a record and a
 * map of strings. Both checks take the text by reference and, on refusal, overwrite it with the
 * caller's replacement, so the tests work on a copy and look at the result and at the text left
 * behind. The path check is also run at its length limit and on a thread with little stack. The
 * map tests write a record out, read it back, and pin down what is lost or left alone on the way.
 */
#include "tasks/TaskRecord.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(TaskRecordTest, ExecutablePathsAreCheckedExactly) {
  struct Case {
    std::wstring path;
    bool valid;
  } cases[] = {
      {L"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrCommonBuild.exe", true},
      {L"C:\\zyr\\core\\ZyrCommonBuild.exe", true},
      {L"c:\\zyr\\Zyr_Common.Build.exe", true},
      {L"C:\\$Recycle.Bin\\x.exe", true},                  // "$" and "." in the first folder
      {L"C:\\..\\Windows\\System32\\cmd.exe", true},       // accepted as the form is written
      {L"C:\\zyr\\a.exeexe", true},                        // likewise
      {L"C:\\ZyrCommonBuild.exe", false},                  // no folder
      {L"C:\\zyr\\ZyrCommonBuild.EXE", false},             // upper-case extension
      {L"C:\\zyr\\ZyrCommonBuild.exe ", false},
      {L"C:\\zyr\\ZyrCommonBuild", false},
      {L"C:\\Program Files (x86)\\ZYR\\ZyrCommonBuild.exe", false},
      {L"C:\\zyr\\build-1\\ZyrCommonBuild.exe", false},    // hyphen in a folder
      {L"C:\\Soci\u00e9t\u00e9\\ZyrCommonBuild.exe", false},  // non-ASCII letters are not word characters
      {L"C:\\zyr\\\u0661\u0662\\a.exe", false},             // nor are non-ASCII digits
      {L"C:/zyr/ZyrCommonBuild.exe", false},
      {L"\\\\server\\share\\ZyrCommonBuild.exe", false},
      {L"zyr\\ZyrCommonBuild.exe", false},
      {L"C:zyr\\ZyrCommonBuild.exe", false},
      {L"%ProgramFiles%\\Ombrix Security\\ZYR\\ZyrCommonBuild.exe", true},
      {L"%ProgramFiles%\\Ombrix Security\\Core Files\\ZyrCommonBuild.exe", false},  // blank in a further folder
      {L"%Program_Files%\\ZYR\\a.exe", false},
      {L"%%\\ZYR\\a.exe", true},
      {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "path of " << c.path.size() << " chars, case " << (&c - cases));
    // The check may rewrite its argument, so it gets a copy and c.path stays intact for the
    // comparison below.
    std::wstring path = c.path;
    EXPECT_EQ(c.valid, IsValidExecutablePath(path, L"replaced"));
    // A valid path must come back unchanged; a refused one must be replaced as a whole, not
    // trimmed or repaired.
    EXPECT_EQ(c.valid ? c.path : L"replaced", path);
  }
}

// A path of exactly n characters of the accepted form.
std::wstring PathOfLength(size_t n) {
  // The fixed parts take 7 and 4 characters, so n = 259 gets 248 letters in between. The
  // subtraction is unsigned: n must be at least 11, or the count wraps to a huge value.
  std::wstring path = L"C:\\zyr\\";
  const std::wstring tail = L".exe";
  path.append(n - path.size() - tail.size(), L'a');
  return path + tail;
}

TEST(TaskRecordTest, OverlongPathsAreRefusedBeforeMatching) {
  struct Case {
    size_t length;
    bool valid;
  } cases[] = {{259, true}, {260, false}, {5000, false}, {200000, false}};
  // 259 is the last accepted length and 260 the first refused one. The far longer paths have the
  // accepted form too, so their length is the sole reason to refuse them.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " characters");
    std::wstring path = PathOfLength(c.length);
    ASSERT_EQ(c.length, path.size());
    EXPECT_EQ(c.valid, IsValidExecutablePath(path, L""));
    // The replacement is empty here, so an empty path afterwards means that it was refused.
    EXPECT_EQ(c.valid, !path.empty());
  }
}

// The scheduler checks paths on its own worker thread; the longest accepted
// path must not exhaust a modest thread stack.
struct PathWork {
  std::wstring path;
  // Starts as false, so the test can pass only if the thread ran and the check accepted the path.
  bool valid = false;
};

DWORD WINAPI CheckPathOnThread(void* parameter) {
  auto* work = static_cast<PathWork*>(parameter);
  work->valid = IsValidExecutablePath(work->path, L"");
  return 0;
}

TEST(TaskRecordTest, LongestAcceptedPathIsCheckedOnASmallStack) {
  PathWork work{PathOfLength(259)};
  // With this flag the 256 KB are the reserved stack, that is, its upper limit. Without it the
  // number would be the initial commit size, the reserve would come from the executable's default,
  // and the test would no longer limit the stack.
  HANDLE thread =
      CreateThread(nullptr, 256 * 1024, CheckPathOnThread, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(nullptr, thread);
  // work lives on this function's stack and the thread writes to it, so the wait has to come
  // before valid is read.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 30000));
  CloseHandle(thread);
  EXPECT_TRUE(work.valid);
}

TEST(TaskRecordTest, ForbiddenTextIsFoundAnywhere) {
  struct Case {
    std::wstring text;
    bool accepted;
  } cases[] = {
      {L"/context=2", true},
      {L"Automatic download of the suite", true},
      {L"", true},
      {L"/x=0x0e", true},
      {L"a@b", false},
      {L"a&b", false},
      {L"a;b", false},
      {L"it's", false},
      {L"100%", false},
      {L"say \"hi\"", false},
      {L"line\rbreak", false},
      {L"line\nbreak", false},
      {L"/dir=C:\\new", false},  // backslash followed by n
      {L"C:\\root", false},      // backslash followed by r
      {L"/x=0x0f", false},
      {L"%00", false},
      {std::wstring(100000, L'a') + L";", false},
  };
  for (const auto& c : cases) {
    // The case number is traced instead of the text, because the last text has 100,001 characters.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    std::wstring text = c.text;
    EXPECT_EQ(c.accepted, CheckForbiddenCharacters(text, L"replaced"));
    EXPECT_EQ(c.accepted ? c.text : L"replaced", text);
  }
}

TEST(TaskRecordTest, MapFormCarriesTenFieldsAsText) {
  TaskRecord record;
  record.Name = L"AutoDownload";
  record.Description = L"Automatic download";
  record.Path = L"C:\\zyr\\core\\ZyrCommonBuild.exe";
  record.Param = L"/context=4";
  record.Type = -2;
  record.LaunchMode = 1;
  // Fits an unsigned 32-bit number but not a signed one: it is written in full as 4000000000 and
  // comes back as 2147483647.
  record.IntervalInSec = 4000000000u;
  record.RebootWaitCount = 3;
  record.Settings = TaskSettingsNotFullScreen | TaskSettingsBelowCpuLimit;
  record.EnvWaitIntervalInSec = 1800;
  record.WaitForComplete = 1;

  // An entry that belongs to no field is put in first, to pin down that the writer adds to the map
  // without clearing it.
  TaskRecordMap map{{L"Stale", L"kept"}};
  EXPECT_EQ(0, TaskRecordToMap(record, map));
  const TaskRecordMap expected{
      {L"Stale", L"kept"},
      {L"Name", L"AutoDownload"},
      {L"Description", L"Automatic download"},
      {L"Path", L"C:\\zyr\\core\\ZyrCommonBuild.exe"},
      {L"Param", L"/context=4"},
      {L"Type", L"-2"},
      {L"LaunchMode", L"1"},
      {L"IntervalInSec", L"4000000000"},
      {L"RebootWaitCount", L"3"},
      {L"Settings", L"9"},
      {L"EnvWaitIntervalInSec", L"1800"},
  };
  EXPECT_EQ(expected, map);

  TaskRecord back;
  // Set before reading so that the value is known: the map has no such key, and the reader must
  // leave the field as it is.
  back.WaitForComplete = 0;
  EXPECT_EQ(0, TaskRecordFromMap(map, back));
  record.WaitForComplete = 0;  // not carried by the map form
  record.IntervalInSec = 0x7FFFFFFF;  // numbers are read like _wtoi, which saturates
  EXPECT_EQ(record, back);
}

TEST(TaskRecordTest, MapReaderSetsOnlyKnownKeysAndChecksNothing) {
  TaskRecord record;
  record.Description = L"kept";
  record.EnvWaitIntervalInSec = 1800;
  // The text " 3x" must give 3: leading blanks are skipped and reading stops at the first
  // character that is no digit. The forbidden ";" in Name and the malformed Path pass through, so
  // a caller who needs them checked has to do that itself.
  const TaskRecordMap map{{L"Name", L"bad;name"}, {L"Type", L" 3x"}, {L"LaunchMode", L"7"},
                          {L"Path", L"not a path"}, {L"Unknown", L"ignored"}};
  EXPECT_EQ(0, TaskRecordFromMap(map, record));
  EXPECT_EQ(L"bad;name", record.Name);
  EXPECT_EQ(L"kept", record.Description);
  EXPECT_EQ(L"not a path", record.Path);
  EXPECT_EQ(3, record.Type);
  EXPECT_EQ(7, record.LaunchMode);
  EXPECT_EQ(1800u, record.EnvWaitIntervalInSec);
}

}  // namespace
