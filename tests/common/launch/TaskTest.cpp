/*
 * Tests how a task prepares its program path, runs, waits and starts a child program. Most start
 * tests follow one path: the fixture copies a child program into a temporary folder, a CTaskExe
 * starts it, and the test reads the record file that the child writes, so command line, folder,
 * session and desktop are seen from the child's side. Exit codes passed with /exit tell a real run
 * apart from an error code. Environment variables and the current folder belong to the whole
 * process, so tests that change them undo the change before they end.
 */
#include "launch/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ChildProgram.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using Halden::UniqueFile;
using Halden::UniqueHandle;
using ZyrTest::ReadChildRecord;
using ZyrTest::TempFolder;
using ZyrTest::WaitFor;
using ZyrTest::WaitForChildRecord;

// Casts each wide character to one char, so the text is only faithful for ASCII. That is enough
// here, as the result goes into failure messages and is not compared.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Gives the path tests an object to call the preprocessing methods on. Those tests do not call
// Run, so the result of Execute plays no part in them.
class PlainTask : public CTask {
 public:
  int Execute() override { return 0; }
};

// Sets an environment variable of this process for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const std::wstring& name, const wchar_t* value) : name_(name) {
    // The system copies the value during this call, so the caller's buffer need not outlive the
    // constructor.
    SetEnvironmentVariableW(name_.c_str(), value);
  }
  // Deletes the variable and does not bring back an earlier value, so use a name that nothing else
  // in the process relies on.
  ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), nullptr); }

 private:
  std::wstring name_;
};

// Stays 0 if the lookup fails. The caller-context test compares this with the session that the
// child recorded.
DWORD OwnSessionId() {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

// Works on its own copy, so the caller's variable name keeps its case for the other table rows.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The quotes keep a record path with spaces together as one argument of the child.
std::wstring OutArgument(const std::wstring& record) { return L"/out:\"" + record + L"\""; }

// Flips one byte inside the code section, after the signature was made.
bool TamperCodeSection(const std::wstring& path) {
  std::string bytes;
  // The size check comes before the cast below, which needs a complete DOS header to read
  // e_lfanew.
  if (!ZyrTest::ReadFileBytes(path, &bytes) || bytes.size() < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  // The 32-bit layout also serves a 64-bit program here: FileHeader sits at the same offset in
  // both, and IMAGE_FIRST_SECTION finds the section table through SizeOfOptionalHeader and not
  // through the size of the structure.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
  const auto* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // A section name is a field of eight bytes that need not end in a null, so a fixed count of
    // five is compared.
    if (std::string(reinterpret_cast<const char*>(section->Name), 5) == ".text") {
      // XOR with a non-zero value changes the byte whatever it held, for example 0x00 becomes
      // 0x5A. The length and the headers stay the same, so only the code differs from what was
      // signed.
      bytes[section->PointerToRawData + 64] ^= 0x5A;
      return ZyrTest::WriteFileBytes(path, bytes);
    }
  }
  // No section matched; the file on disk has not been touched.
  return false;
}

// --- Path preprocessing ----------------------------------------------------------------

TEST(CTaskPathTest, ResolveRelativePathReplacesOnlyTheLeadingDotBackslash) {
  const std::wstring folder = ZyrTest::TestBinaryDir();
  struct Case {
    std::wstring path;
    int expectedResult;
    std::wstring expectedPath;
  };
  // A result of 0 goes with a replaced prefix, 87 with an empty path and 1168 with a path that
  // does not begin with ".\". In the two failing groups the path must come back unchanged.
  // ".\a\.\b.exe" shows that just the first ".\" is replaced, since the inner one survives.
  const Case cases[] = {
      {L".\\ZyrHelper.exe", 0, folder + L"\\ZyrHelper.exe"},
      {L".\\sub\\..\\x.exe", 0, folder + L"\\sub\\..\\x.exe"},  // the ".\" inside "..\" stays
      {L".\\..\\x.exe", 0, folder + L"\\..\\x.exe"},
      {L".\\a\\.\\b.exe", 0, folder + L"\\a\\.\\b.exe"},
      {L"", 87, L""},
      {L"x.exe", 1168, L"x.exe"},
      {L"..\\x.exe", 1168, L"..\\x.exe"},
      {L"C:\\dir\\.\\x.exe", 1168, L"C:\\dir\\.\\x.exe"},
      {L"./x.exe", 1168, L"./x.exe"},
  };
  PlainTask task;
  for (const Case& c : cases) {
    // The method edits its argument in place, so it gets a copy and the table row stays intact for
    // the message.
    std::wstring path = c.path;
    EXPECT_EQ(c.expectedResult, task.ResolveRelativePath(path)) << Narrow(c.path);
    EXPECT_EQ(c.expectedPath, path) << Narrow(c.path);
  }
}

TEST(CTaskPathTest, ExpandEnvironmentVariableReplacesOnlyTheFirstToken) {
  // Unique names keep variables that already exist on the machine from changing the outcome.
  const std::wstring var = ZyrTest::UniqueName(L"ZYRT_DIR");
  const std::wstring sub = ZyrTest::UniqueName(L"ZYRT_SUB");
  const std::wstring unset = ZyrTest::UniqueName(L"ZYRT_UNSET");
  const std::wstring longVar = ZyrTest::UniqueName(L"ZYRT_LONG");
  const std::wstring emptyVar = ZyrTest::UniqueName(L"ZYRT_EMPTY");
  ScopedVariable dir(var, L"C:\\Prog");
  ScopedVariable subdir(sub, L"dir");
  // A value of 300 characters counts as too long, and the table expects the same 203 as for an
  // unset name. The temporary string lives until the end of this declaration, which is enough
  // because the constructor uses it at once.
  ScopedVariable tooLong(longVar, std::wstring(300, L'x').c_str());
  const std::wstring tokenOf = L"%" + var + L"%";
  struct Case {
    std::wstring path;
    int expectedResult;
    std::wstring expectedPath;
  };
  // The token is the text between the first two "%". If it cannot be replaced the result is 203,
  // also for the empty name in "%%". A single "%" without a partner gives 87, as does an empty
  // path, and a path with no "%" at all gives 1168.
  const Case cases[] = {
      {tokenOf + L"\\x.exe", 0, L"C:\\Prog\\x.exe"},
      // the bare name elsewhere is text of the path, not the variable
      {tokenOf + L"\\" + var + L"\\x.exe", 0, L"C:\\Prog\\" + var + L"\\x.exe"},
      // a "%" after the token stays
      {tokenOf + L"\\100%\\x.exe", 0, L"C:\\Prog\\100%\\x.exe"},
      // only the first variable is expanded
      {tokenOf + L"\\%" + sub + L"%\\x.exe", 0, L"C:\\Prog\\%" + sub + L"%\\x.exe"},
      {L"C:\\%" + sub + L"%\\x.exe", 0, L"C:\\dir\\x.exe"},
      // names are looked up as Windows does, without regard to case
      {L"%" + Lower(var) + L"%\\x.exe", 0, L"C:\\Prog\\x.exe"},
      // unset or too long: the path is left as it was
      {L"%" + unset + L"%\\x.exe", 203, L"%" + unset + L"%\\x.exe"},
      {L"%" + longVar + L"%\\x.exe", 203, L"%" + longVar + L"%\\x.exe"},
      {L"%%\\x.exe", 203, L"%%\\x.exe"},
      {L"C:\\50%\\x.exe", 87, L"C:\\50%\\x.exe"},
      {L"C:\\x.exe", 1168, L"C:\\x.exe"},
      {L"", 87, L""},
  };
  PlainTask task;
  for (const Case& c : cases) {
    std::wstring path = c.path;
    EXPECT_EQ(c.expectedResult, task.ExpandEnvironmentVariable(path)) << Narrow(c.path);
    EXPECT_EQ(c.expectedPath, path) << Narrow(c.path);
  }
}

// --- Run and Wait ----------------------------------------------------------------------

class GatedTask : public CTask {
 public:
  // Both events reset automatically, so each SetEvent lets exactly one wait through and the second
  // round cannot run on a signal left from the first.
  UniqueHandle entered{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  UniqueHandle release{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  int runs = 0;

  // Reports that it was entered, then blocks until the test releases it, which gives the test a
  // stretch of time in which the run is certainly under way.
  int Execute() override {
    SetEvent(entered.Get());
    // The limit lets the runner thread end even when the release never comes.
    WaitForSingleObject(release.Get(), 30000);
    // Returns 10 for the first run and 20 for the second, so a result left over from the earlier
    // round would be noticed.
    return ++runs * 10;
  }
};

TEST(CTaskTest, WaitReturnsOnlyAfterEachRunHasEnded) {
  GatedTask task;
  EXPECT_EQ(0u, task.GetCreationError());
  // The result an object reports before its first run.
  EXPECT_EQ(1359, task.GetResult());
  // The second round finds the event set by the first: Run must reset it.
  for (int round = 1; round <= 2; ++round) {
    std::thread runner([&] { task.Run(); });
    // The waiter must not start before Execute is entered. Otherwise it could see the state from
    // before this round's Run, and an early return would prove nothing.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(task.entered.Get(), 10000));
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
      task.Wait();
      waited = true;
    });
    // A check that something does not happen: a passing test spends the full 300 ms here, while a
    // Wait that returns early ends it at once.
    EXPECT_FALSE(WaitFor([&] { return waited.load(); }, 300)) << "round " << round;
    SetEvent(task.release.Get());
    EXPECT_TRUE(WaitFor([&] { return waited.load(); }, 10000)) << "round " << round;
    runner.join();
    waiter.join();
    // Read after both joins, so no other thread is still working on the task.
    EXPECT_EQ(round * 10, task.GetResult());
  }
}

// --- Starting programs -------------------------------------------------------------------

// Records what happens while the program file is held between check and start.
class ObservedTaskExe : public CTaskExe {
 public:
  using CTaskExe::CTaskExe;
  // Stays 0 when the start is refused before the file is held, and is 1 after one normal start.
  int heldCalls = 0;
  std::wstring replacement;  // a file to try to move over the program
  // In these four fields 0 means that the attempt succeeded or was not made; otherwise they hold
  // the last error of the attempt.
  DWORD writeOpenError = 0;
  DWORD deleteError = 0;
  DWORD replaceError = 0;
  DWORD renameError = 0;

 protected:
  void OnProgramFileHeld(const std::wstring& path) override {
    ++heldCalls;
    // This open shares everything, so a sharing violation must come from the way another handle
    // holds the file, not from the modes asked for here.
    UniqueFile writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    writeOpenError = writer ? 0 : GetLastError();
    deleteError = DeleteFileW(path.c_str()) ? 0 : GetLastError();
    // The two moves are tried only when a test supplies a file, so the refusal tests can use this
    // class without one.
    if (!replacement.empty()) {
      replaceError = MoveFileExW(replacement.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : GetLastError();
      renameError = MoveFileExW(path.c_str(), (path + L".moved").c_str(), 0) ? 0 : GetLastError();
    }
  }
};

class CTaskExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    child_ = temp_.File(L"zyrchild.exe");
    // The copy is signed unless the second argument is false, so tests that use child_ pass the
    // signature check.
    ASSERT_TRUE(ZyrTest::CopyChildProgram(child_));
    record_ = temp_.File(L"record.txt");
  }

  // Ends a child that a test left running, so the folder can go.
  static void EndProcess(HANDLE process) {
    // A start that failed leaves no handle, and there is nothing to end.
    if (process == nullptr) return;
    TerminateProcess(process, 1);
    // Termination completes after the call returns. Until the process is gone its program file
    // stays in use and the folder cannot be removed. The handle is not closed here, because it
    // belongs to the task.
    WaitForSingleObject(process, 10000);
  }

  // Builds the command line the child should see: the program in quotes, then one space and the
  // parameters as given. Without parameters there is no trailing space.
  std::wstring CommandLineOf(const std::wstring& program, const std::wstring& parameters) const {
    return L"\"" + program + L"\"" + (parameters.empty() ? L"" : L" " + parameters);
  }

  // googletest makes a new fixture object for each test, so folder, child copy and record path are
  // not shared between tests.
  TempFolder temp_;
  std::wstring child_;
  std::wstring record_;
};

TEST_F(CTaskExeTest, CallerContextStartPassesTheQuotedPathAndReportsTheExitCode) {
  // The record file of a start without parameters comes from the environment.
  ScopedVariable out(ZyrTest::kChildOutVariable, record_.c_str());
  struct Case {
    std::wstring parameters;
    int expectedResult;
  };
  // The two spaces in "two  words" must reach the child, which shows that the parameters are
  // passed on as they are and not split and joined again.
  const Case cases[] = {
      {L"", 0},
      {OutArgument(record_) + L" /exit:42", 42},
      {L"/exit:7 " + OutArgument(record_) + L" two  words", 7},
  };
  for (const Case& c : cases) {
    // Removes the record of the previous case, which could otherwise be read as the answer of this
    // one.
    DeleteFileW(record_.c_str());
    CTaskExe task(child_, c.parameters);
    // With a wait set, Run returns the child's exit code, and the record is complete by the time
    // it is read.
    task.SetWaitForCompletion(60000);
    EXPECT_EQ(c.expectedResult, task.Run()) << Narrow(c.parameters);
    EXPECT_EQ(c.expectedResult, task.GetResult());
    EXPECT_NE(nullptr, task.GetProcessHandle()) << "the handle stays with the object";
    auto record = ReadChildRecord(record_);
    EXPECT_EQ(CommandLineOf(child_, c.parameters), record[L"commandline"]) << Narrow(c.parameters);
    // The child is started in the folder of its program, not in the current folder of the test.
    EXPECT_EQ(temp_.Path(), record[L"folder"]);
    EXPECT_EQ(std::to_wstring(OwnSessionId()), record[L"session"]);
  }
}

TEST_F(CTaskExeTest, CallerContextStartNamesADesktopOnlyWhenAsked) {
  struct Case {
    const wchar_t* desktop;  // null: not set
    const wchar_t* named;
  };
  // An unset desktop and an empty one must both reach the child as no name.
  const Case cases[] = {{nullptr, L""}, {L"", L""}, {L"winsta0\\default", L"winsta0\\default"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop != nullptr ? Narrow(c.desktop) : "not set");
    DeleteFileW(record_.c_str());
    CTaskExe task(child_, OutArgument(record_));
    if (c.desktop != nullptr) task.SetDesktop(c.desktop);
    task.SetWaitForCompletion(60000);
    EXPECT_EQ(0, task.Run());
    auto record = ReadChildRecord(record_);
    // Checked before the lookup below, because operator[] creates an empty entry for a missing
    // key, and that would satisfy the cases that expect an empty name.
    ASSERT_EQ(1u, record.count(L"desktop"));
    EXPECT_EQ(std::wstring(c.named), record[L"desktop"]);
  }
}

TEST_F(CTaskExeTest, StartWithoutWaitReturnsZeroAndKeepsTheRunningProcess) {
  CTaskExe task(child_, OutArgument(record_) + L" /sleep:30000");
  EXPECT_EQ(0, task.Run());
  HANDLE process = task.GetProcessHandle();
  ASSERT_NE(nullptr, process);
  // A handle alone does not show that the program got going; its record does.
  EXPECT_TRUE(WaitForChildRecord(record_, 10000));
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &exitCode));
  EXPECT_EQ(STILL_ACTIVE, exitCode);
  // Ended before the handle is closed, since the handle is what the test uses to reach the
  // process.
  EndProcess(process);
  EXPECT_EQ(0, task.CloseProcessHandle());
  EXPECT_EQ(nullptr, task.GetProcessHandle());
}

TEST_F(CTaskExeTest, WaitLimitReturnsStillActiveAndTheProgramGoesOn) {
  CTaskExe task(child_, OutArgument(record_) + L" /sleep:60000");
  // The limit of 700 ms is far below the child's sleep of 60000 ms, so it must run out first.
  task.SetWaitForCompletion(700);
  const ULONGLONG started = GetTickCount64();
  EXPECT_EQ(259, task.Run());
  const ULONGLONG elapsed = GetTickCount64() - started;
  // The bound is 100 ms under the limit because the tick count moves in coarse steps. The upper
  // bound is half the child's sleep, so a Run that waited for the child would exceed it.
  EXPECT_GE(elapsed, 600u);
  EXPECT_LT(elapsed, 30000u);
  HANDLE process = task.GetProcessHandle();
  ASSERT_NE(nullptr, process);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process, 0)) << "the program keeps running";
  EndProcess(process);
}

TEST_F(CTaskExeTest, PriorityClassIsAppliedToTheStartedProcess) {
  const DWORD classes[] = {IDLE_PRIORITY_CLASS, BELOW_NORMAL_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS};
  for (DWORD priority : classes) {
    CTaskExe task(child_, L"/sleep:30000");
    // A new task starts out with normal priority, before any SetPriority.
    EXPECT_EQ(static_cast<DWORD>(NORMAL_PRIORITY_CLASS), task.GetPriority());
    task.SetPriority(priority);
    EXPECT_EQ(priority, task.GetPriority());
    ASSERT_EQ(0, task.Run());
    // Asks the system about the process, as GetPriority would only repeat what was stored in the
    // task.
    EXPECT_EQ(priority, GetPriorityClass(task.GetProcessHandle()));
    EndProcess(task.GetProcessHandle());
  }
}

TEST_F(CTaskExeTest, ProgramThatFailsTheTrustCheckIsNeverStarted) {
  const std::wstring unsignedChild = temp_.File(L"unsigned.exe");
  ASSERT_TRUE(ZyrTest::CopyChildProgram(unsignedChild, false));
  const std::wstring tampered = temp_.File(L"tampered.exe");
  ASSERT_TRUE(ZyrTest::CopyChildProgram(tampered));
  ASSERT_TRUE(TamperCodeSection(tampered));
  struct Case {
    std::wstring program;
    int userSession;
  };
  // The unsigned and the tampered file go through both kinds of start, since each must refuse
  // them. A missing file gives the same 87 while the check is on.
  const Case cases[] = {
      {unsignedChild, 0}, {unsignedChild, 1}, {tampered, 0}, {tampered, 1}, {temp_.File(L"missing.exe"), 0},
  };
  for (const Case& c : cases) {
    ObservedTaskExe task(c.program, OutArgument(record_));
    task.SetRunInUserSession(c.userSession);
    EXPECT_EQ(87, task.Run()) << Narrow(c.program) << " session " << c.userSession;
    EXPECT_EQ(nullptr, task.GetProcessHandle());
    // The refusal comes before the hook that runs between check and start.
    EXPECT_EQ(0, task.heldCalls);
  }
  // The cases share one record file, so a single wait covers them together.
  EXPECT_FALSE(WaitForChildRecord(record_, 500)) << "no program ran";

  // The same unsigned file starts when the check is switched off: the refusal
  // above came from the check.
  CTaskExe unchecked(unsignedChild, OutArgument(record_) + L" /exit:5");
  unchecked.SetVerifySignature(0);
  unchecked.SetWaitForCompletion(60000);
  EXPECT_EQ(5, unchecked.Run());
  EXPECT_TRUE(WaitForChildRecord(record_, 1000));
}

TEST_F(CTaskExeTest, ProgramFileIsHeldAgainstWriteDeleteAndReplaceUntilStarted) {
  const std::wstring unsignedChild = temp_.File(L"unsigned.exe");
  ASSERT_TRUE(ZyrTest::CopyChildProgram(unsignedChild, false));
  std::string signedBytes;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(child_, &signedBytes));

  ObservedTaskExe task(child_, OutArgument(record_) + L" /exit:3");
  task.replacement = unsignedChild;
  task.SetWaitForCompletion(60000);
  // The exit code 3 shows that the start succeeded despite the attempts made from the hook.
  EXPECT_EQ(3, task.Run());
  EXPECT_EQ(1, task.heldCalls);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), task.writeOpenError);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), task.deleteError);
  // For the two moves any error will do; the test does not depend on a particular code.
  EXPECT_NE(0u, task.replaceError) << "a file was moved over the checked program";
  EXPECT_NE(0u, task.renameError) << "the checked program was moved away";

  std::string bytesAfter;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(child_, &bytesAfter));
  EXPECT_TRUE(bytesAfter == signedBytes) << "the program file changed";
  EXPECT_EQ(CommandLineOf(child_, OutArgument(record_) + L" /exit:3"), ReadChildRecord(record_)[L"commandline"]);

  // Once the start is over (and the program ended) the file is free again.
  EXPECT_TRUE(WaitFor(
      [&] {
        // Sharing nothing while asking for write and delete access makes this open fail as long as
        // a conflicting handle remains. It is polled, as the system may let go of the program file
        // a little after the process ends.
        UniqueFile writer(CreateFileW(child_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        return writer.IsValid();
      },
      10000));
}

TEST_F(CTaskExeTest, UserSessionStartRunsTheChildInTheActiveConsoleSession) {
  ASSERT_TRUE(ZyrTest::EnsureDesktopShell());
  const std::wstring parameters = OutArgument(record_) + L" /exit:9";
  CTaskExe task(child_, parameters);
  task.SetRunInUserSession(1);
  task.SetWaitForCompletion(60000);
  EXPECT_EQ(9, task.Run());
  auto record = ReadChildRecord(record_);
  EXPECT_EQ(CommandLineOf(child_, parameters), record[L"commandline"]);
  // Compared with the console session and not with the test's own, which can be a different one.
  EXPECT_EQ(std::to_wstring(WTSGetActiveConsoleSessionId()), record[L"session"]);
  EXPECT_EQ(temp_.Path(), record[L"folder"]);
}

TEST_F(CTaskExeTest, RelativeAndVariablePathsStartFromTheResolvedFolder) {
  // ".\" names this test program's own folder.
  const std::wstring ownFolder = ZyrTest::TestBinaryDir();
  // The copy goes into the folder of the test program, so a unique name keeps it from meeting a
  // file already there.
  const std::wstring localName = ZyrTest::UniqueName(L"zyrchild") + L".exe";
  const std::wstring localCopy = ownFolder + L"\\" + localName;
  ASSERT_TRUE(ZyrTest::CopyChildProgram(localCopy));
  const std::wstring variable = ZyrTest::UniqueName(L"ZYRT_CHILD_DIR");
  ScopedVariable dir(variable, temp_.Path().c_str());

  struct Case {
    std::wstring path;
    std::wstring expectedProgram;
    std::wstring expectedFolder;
  };
  const Case cases[] = {
      {L".\\" + localName, localCopy, ownFolder},
      {L"%" + variable + L"%\\zyrchild.exe", child_, temp_.Path()},
  };
  for (const Case& c : cases) {
    DeleteFileW(record_.c_str());
    CTaskExe task(c.path, OutArgument(record_));
    task.SetWaitForCompletion(60000);
    EXPECT_EQ(0, task.Run()) << Narrow(c.path);
    auto record = ReadChildRecord(record_);
    // The child must see the resolved path, not the ".\" or "%" form that was handed to the task.
    EXPECT_EQ(CommandLineOf(c.expectedProgram, OutArgument(record_)), record[L"commandline"]);
    EXPECT_EQ(c.expectedFolder, record[L"folder"]);
  }
  // This copy lies outside the temporary folder and would otherwise stay behind.
  DeleteFileW(localCopy.c_str());
}

TEST_F(CTaskExeTest, PathThatIsNotFullyQualifiedIsRefusedEvenWithoutTheCheck) {
  // A bare name would be found through the search order (here: the current folder).
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  // Makes the bare name findable: without this, a start of "zyrchild.exe" would fail anyway and
  // the refusal would prove nothing.
  ASSERT_TRUE(SetCurrentDirectoryW(temp_.Path().c_str()));
  const std::wstring rooted = child_.substr(2);  // "\...\zyrchild.exe" on the current drive
  struct Case {
    std::wstring path;
    int verify;
    int expectedResult;
  };
  // Switching the check off shows that the path rule stands by itself. A variable that cannot be
  // expanded leaves a path beginning with "%", which is not fully qualified either.
  const Case cases[] = {
      {L"zyrchild.exe", 0, 87},
      {L"zyrchild.exe", 1, 87},
      {rooted, 0, 87},
      {child_.substr(0, 2) + L"zyrchild.exe", 0, 87},  // "C:zyrchild.exe": drive-relative
      {L"%" + ZyrTest::UniqueName(L"ZYRT_UNSET") + L"%\\zyrchild.exe", 0, 87},
      {L"", 0, 87},
      {temp_.File(L"missing.exe"), 0, 2},  // fully qualified but absent: the open's own error
  };
  for (const Case& c : cases) {
    CTaskExe task(c.path, OutArgument(record_));
    task.SetVerifySignature(c.verify);
    EXPECT_EQ(c.expectedResult, task.Run()) << Narrow(c.path);
    EXPECT_EQ(nullptr, task.GetProcessHandle()) << Narrow(c.path);
  }
  // Goes back before the fixture is destroyed, because a folder that is a process's current folder
  // cannot be removed.
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(WaitForChildRecord(record_, 300)) << "no program ran";
}

}  // namespace
