// Ending the framework's programs: real child processes started from a
// scratch core folder and from elsewhere.

#include "StopZyrProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

// Checks which programs of a folder are chosen for ending, and that exactly their running
// instances end. StartSleeper launches copies of one test program, so the cases differ by folder
// and file name alone, and Sleepers keeps the process handles. The processes must be running
// before StopZyrProcesses is called; afterwards a signalled handle means ended and a timeout means
// still alive.
std::wstring ChildProgram() { return ZyrTest::BuildDir() + L"\\testbed\\zyrchild\\zyrchild.exe"; }

// A sleeping copy of the test child, started from its full path.
Halden::UniqueHandle StartSleeper(const std::wstring& path) {
  // The sleep has to outlast the waits in the tests, or a child that ended by itself would pass
  // for a stopped one. The quotes keep a folder with blanks in one argument.
  std::wstring commandLine = L"\"" + path + L"\" /sleep:120000";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "could not start " << testing::PrintToString(path) << ", error " << GetLastError();
    // An empty handle lets the test go on to its own null check, which stops it.
    return Halden::UniqueHandle();
  }
  CloseHandle(process.hThread);
  return Halden::UniqueHandle(process.hProcess);
}

// Started processes, ended at the end of the test whatever happened.
class Sleepers {
 public:
  // Also runs when a failed assertion leaves the test early. The wait of zero length only polls,
  // so processes that have already ended are left alone.
  ~Sleepers() {
    for (auto& process : processes_) {
      if (process && WaitForSingleObject(process.Get(), 0) != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
    }
  }
  // The returned handle is borrowed: it stays valid as long as this object lives, also when the
  // vector grows, because the handle value itself does not change.
  HANDLE Start(const std::wstring& path) {
    processes_.push_back(StartSleeper(path));
    return processes_.back().Get();
  }

 private:
  std::vector<Halden::UniqueHandle> processes_;
};

TEST(StopZyrProcessesTest, CandidatesAreExactExeNamesExceptTheServiceAndTheUninstaller) {
  ZyrTest::TempFolder core;
  for (const wchar_t* name : {L"ZyrCommonBuild.exe", L"ZyrUpdater.exe", L"Upper.EXE", L"ZyrService.exe",
                              L"UninstallZYR.exe", L"notes.exe.txt", L"library.dll", L"noextension"}) {
    ASSERT_TRUE(ZyrTest::WriteFileBytes(core.File(name), "x"));
  }
  // A program in a subfolder must not be listed, so the search stays in the top folder.
  ASSERT_TRUE(CreateDirectoryW(core.File(L"sub").c_str(), nullptr));
  ASSERT_TRUE(ZyrTest::WriteFileBytes(core.File(L"sub\\Nested.exe"), "x"));

  // Sorted because the order of the names is not part of what is tested. Upper.EXE is missing from
  // the expected names: the extension is compared with regard to case.
  std::vector<std::wstring> names = ListZyrPrograms(core.Path());
  std::sort(names.begin(), names.end());
  const std::vector<std::wstring> expected = {L"ZyrCommonBuild.exe", L"ZyrUpdater.exe"};
  EXPECT_EQ(expected, names);

  // A folder that does not exist and an empty path both give an empty list rather than an error.
  EXPECT_TRUE(ListZyrPrograms(core.File(L"missing")).empty());
  EXPECT_TRUE(ListZyrPrograms(L"").empty());
}

TEST(StopZyrProcessesTest, EndsEveryInstanceRunningFromTheCoreFolderAndNothingElse) {
  ZyrTest::TempFolder core;
  ZyrTest::TempFolder elsewhere;
  for (const wchar_t* name : {L"ZyrCommonBuild.exe", L"ZyrService.exe", L"UninstallZYR.exe", L"Upper.EXE"}) {
    ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), core.File(name).c_str(), FALSE)) << GetLastError();
  }
  ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), elsewhere.File(L"ZyrCommonBuild.exe").c_str(), FALSE));

  // Declared after the folders and therefore destroyed first: the processes are ended before the
  // folders that hold their program files go.
  Sleepers sleepers;
  struct Case {
    const char* label;
    HANDLE process;
    // False for five rows' worth of reasons would hide a mistake, so each survivor breaks one
    // rule: excluded name, extension case or folder.
    bool ended;
  } cases[] = {
      {"framework program", sleepers.Start(core.File(L"ZyrCommonBuild.exe")), true},
      {"second instance of it", sleepers.Start(core.File(L"ZyrCommonBuild.exe")), true},
      {"the service", sleepers.Start(core.File(L"ZyrService.exe")), false},
      {"the uninstaller", sleepers.Start(core.File(L"UninstallZYR.exe")), false},
      {"upper-case extension", sleepers.Start(core.File(L"Upper.EXE")), false},
      {"same name in another folder", sleepers.Start(elsewhere.File(L"ZyrCommonBuild.exe")), false},
  };
  // All processes must have started; a null handle would make the waits below meaningless.
  for (const Case& c : cases) {
    ASSERT_NE(nullptr, c.process) << c.label;
  }

  StopZyrProcesses(core.Path());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.ended) {
      // Termination completes asynchronously, hence up to ten seconds of patience.
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c.process, 10000));
      // Starts at 1, so the 0 expected below has to come from the process. It also differs from
      // the code 1 that Sleepers uses.
      DWORD exitCode = 1;
      EXPECT_TRUE(GetExitCodeProcess(c.process, &exitCode));
      EXPECT_EQ(0u, exitCode);
    }
  }
  // A termination issued by mistake lands within moments.
  for (const Case& c : cases) {
    if (!c.ended) {
      EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(c.process, 300)) << c.label;
    }
  }
}

TEST(StopZyrProcessesTest, FolderTextMustMatchExactly) {
  ZyrTest::TempFolder core;
  ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), core.File(L"ZyrCommonBuild.exe").c_str(), FALSE));
  Sleepers sleepers;
  HANDLE process = sleepers.Start(core.File(L"ZyrCommonBuild.exe"));
  ASSERT_NE(nullptr, process);

  // A trailing backslash makes the texts differ.
  StopZyrProcesses(core.Path() + L"\\");
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process, 300));

  // The same process ends once the text matches, which shows that the backslash alone protected it
  // before.
  StopZyrProcesses(core.Path());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
}

}  // namespace
