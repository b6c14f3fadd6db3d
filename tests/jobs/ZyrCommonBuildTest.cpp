// The built ZyrCommonBuild.exe run as a child with the text logger switched
// on at level 1: which job its command line selects is read from its log
// lines, and its exit code is always 0. Only these tests run the program, so
// its log files are theirs to clear.

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "MachineValueScope.h"
#include "log/LogConstants.h"
#include "JobsConstants.h"
#include "log/Log.h"
#include "ini/ObfuscatedIniReader.h"
#include "RegTool.h"
#include "TestSupport.h"
#include "TextLogScope.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "config/ConfigConstants.h"
#include "tasks/TaskConstants.h"

namespace {

constexpr DWORD kRunMs = 60000;

std::wstring ProgramPath() { return ZyrTest::BuildDir() + L"\\jobs\\ZyrCommonBuild.exe"; }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring LogFolder() { return ZyrTest::ProgramTextLogFolder(Jobs::kLogGroupName, L"ZyrCommonBuild"); }

// The texts of the log lines one process wrote, in file order.
std::vector<std::wstring> LogTextsOf(DWORD processId) { return ZyrTest::LogTextsIn(LogFolder(), processId); }

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

::testing::AssertionResult InOrder(const std::vector<std::wstring>& texts, const std::vector<std::wstring>& expected) {
  auto at = texts.begin();
  for (const std::wstring& line : expected) {
    at = std::find(at, texts.end(), line);
    if (at == texts.end()) {
      std::string all;
      for (const std::wstring& text : texts) all += "\n  " + Narrow(text);
      return ::testing::AssertionFailure() << "missing or out of order: \"" << Narrow(line) << "\" in:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

bool ContainsPrefix(const std::vector<std::wstring>& texts, const std::wstring& prefix) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::wstring& text) { return text.compare(0, prefix.size(), prefix) == 0; });
}

std::wstring Formatted(const wchar_t* format, const std::wstring& argument) {
  std::wstring text = format;
  text.replace(text.find(L"%s"), 2, argument);
  return text;
}

// The first line each job logs, which tells which job ran. Without a core
// folder, a store or the libraries beside the program, the download jobs end
// their pass early and start nothing.
std::wstring FirstJobLine(int contextId) {
  if (contextId == 2) {
    // The text ends with a line feed of its own, which ends its log line.
    std::wstring text = Jobs::kTextInitiateVekDownload;
    while (!text.empty() && text.back() == L'\n') text.pop_back();
    return text;
  }
  std::wstring text = Jobs::kTextAutoDownloadCompletedStatus;
  text.replace(text.find(L"%d"), 2, L"0");
  return text;
}

struct ProgramRun {
  DWORD processId = 0;
  DWORD exitCode = STILL_ACTIVE;
  DWORD elapsedMs = 0;
};

class ZyrCommonBuildProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(ProgramPath())) << "build ZyrCommonBuild first";
    ASSERT_TRUE(textLog_.Enable(LogFolder()));
    // Without a core folder or a store no job starts a program or counts.
    coreInstallDir_.Delete();
    dbPath_.Delete();
  }

  // Runs the program with arguments (appended after its quoted path, as the
  // scheduler does) and waits for its end.
  static ProgramRun RunProgram(const std::wstring& arguments, const std::wstring& program = ProgramPath()) {
    ProgramRun run;
    // Process ids come round again soon under Wine: only this run's lines may
    // be in the program's log files.
    ZyrTest::DeleteLogFiles(LogFolder());
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION info = {};
    const DWORD start = GetTickCount();
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      ADD_FAILURE() << "CreateProcessW " << GetLastError();
      return run;
    }
    Halden::UniqueHandle process(info.hProcess);
    Halden::UniqueHandle thread(info.hThread);
    run.processId = info.dwProcessId;
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.Get(), kRunMs));
    run.elapsedMs = GetTickCount() - start;
    GetExitCodeProcess(process.Get(), &run.exitCode);
    return run;
  }

  ZyrTest::TextLogScope textLog_;
  ZyrTest::MachineValueScope coreInstallDir_{Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir};
  ZyrTest::MachineValueScope dbPath_{Zyr::kCoreKeyPath, Zyr::kValueDBPath};
};

TEST_F(ZyrCommonBuildProgram, CommandLineSelectsTheJobOfItsContextNumber) {
  struct Case {
    const wchar_t* arguments;
    int contextId;
  };
  const Case cases[] = {
      {L"/context=2", 2}, {L"/context=4", 4}, {L"/CONTEXT=4", 4}, {L"/context=02", 2}, {L"/context=2 /x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.arguments));
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::wstring> texts = LogTextsOf(run.processId);
    EXPECT_TRUE(InOrder(texts, {Jobs::kTextStarting, Formatted(Jobs::kTextProcessingJob, c.arguments),
                                FirstJobLine(c.contextId)}));
    EXPECT_FALSE(ContainsPrefix(texts, Jobs::kTextInvalidContextId));
  }
}

TEST_F(ZyrCommonBuildProgram, CommandLineWithoutAKnownContextRunsNoJob) {
  struct Case {
    const wchar_t* arguments;
    const wchar_t* logged;  // the command line as the factory logs it
  };
  const Case cases[] = {
      {L"", L""},
      {L"/context=1", L"/context=1"},
      {L"/context=3", L"/context=3"},
      {L"/context=9", L"/context=9"},
      {L"/context=abc", L"/context=abc"},
      {L"/context==2", L"/context==2"},
      {L"/context", L"/context"},
      {L"context=2", L"context=2"},
      {L"/context:2", L"/context:2"},
      {L"/Unknown=2", L"/unknown=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.arguments));
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::wstring> texts = LogTextsOf(run.processId);
    EXPECT_TRUE(InOrder(texts, {Jobs::kTextStarting, Jobs::kTextInvalidContextId,
                                Formatted(Jobs::kTextBadCommandLine, c.logged)}));
    EXPECT_FALSE(ContainsPrefix(texts, L"Processing the job:"));
  }
}

TEST_F(ZyrCommonBuildProgram, SecondInstanceEndsAtOnceWhileTheMutexIsHeld) {
  Halden::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, Jobs::kSingleInstanceMutexName));
  ASSERT_TRUE(mutex.IsValid());
  ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError()) << "another ZyrCommonBuild is running";
  const ProgramRun held = RunProgram(L"/context=2");
  EXPECT_EQ(0u, held.exitCode);
  std::vector<std::wstring> texts = LogTextsOf(held.processId);
  EXPECT_TRUE(InOrder(texts, {Jobs::kTextStarting, Jobs::kTextAnotherInstance}));
  EXPECT_FALSE(ContainsPrefix(texts, L"Processing the job:"));

  // Given up, the mutex lets the next run do its job.
  ReleaseMutex(mutex.Get());
  mutex.Reset();
  const ProgramRun free = RunProgram(L"/context=2");
  EXPECT_EQ(0u, free.exitCode);
  texts = LogTextsOf(free.processId);
  EXPECT_TRUE(InOrder(texts, {Jobs::kTextStarting, Formatted(Jobs::kTextProcessingJob, L"/context=2"),
                              FirstJobLine(2)}));
}

// --- The uninstall job ("/context=5") against the machine's settings -------------

// One text value of HKLM (64-bit view) set for a test; the earlier value, or
// its absence, is put back on destruction.
class MachineText {
 public:
  MachineText(const std::wstring& keyPath, const std::wstring& name, const std::wstring* value)
      : keyPath_(keyPath), name_(name) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | KEY_WOW64_64KEY,
                    nullptr, key_.Put(), nullptr);
    wchar_t previous[1024] = {};
    DWORD bytes = sizeof(previous) - sizeof(wchar_t);
    DWORD type = 0;
    had_ = RegQueryValueExW(key_.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(previous), &bytes) ==
               ERROR_SUCCESS &&
           type == REG_SZ;
    if (had_) previous_ = previous;
    Set(value);
  }
  ~MachineText() { Set(had_ ? &previous_ : nullptr); }
  bool IsOpen() const { return key_.IsValid(); }

 private:
  void Set(const std::wstring* value) {
    if (value == nullptr) {
      RegDeleteValueW(key_.Get(), name_.c_str());
      return;
    }
    RegSetValueExW(key_.Get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  }

  std::wstring keyPath_;
  std::wstring name_;
  Halden::UniqueRegKey key_;
  bool had_ = false;
  std::wstring previous_;
};

std::wstring UninstallTaskKeyPath() {
  return std::wstring(Zyr::kSchedulerKeyPath) + Zyr::kKeySeparator + Zyr::kTaskNameZyrUninstall;
}

void DeleteUninstallTask() {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallTaskKeyPath().c_str(), KEY_WOW64_64KEY, 0);
}

bool UninstallTaskExists() {
  Halden::UniqueRegKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallTaskKeyPath().c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                       key.Put()) == ERROR_SUCCESS;
}

// The record's values as text ("name=value" per value, texts and numbers).
std::map<std::wstring, std::wstring> UninstallTaskValues() {
  std::map<std::wstring, std::wstring> values;
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallTaskKeyPath().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) !=
      ERROR_SUCCESS) {
    return values;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256] = {};
    DWORD nameChars = 256;
    BYTE data[2048] = {};
    DWORD bytes = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegEnumValueW(key.Get(), index, name, &nameChars, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
    if (type == REG_SZ) {
      values[name] = reinterpret_cast<const wchar_t*>(data);
    } else if (type == REG_DWORD) {
      values[name] = std::to_wstring(*reinterpret_cast<const DWORD*>(data));
    } else {
      values[name] = L"<type " + std::to_wstring(type) + L">";
    }
  }
  return values;
}

void SetUninstallTaskInterval(DWORD seconds) {
  Halden::UniqueRegKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallTaskKeyPath().c_str(), 0,
                                         KEY_SET_VALUE | KEY_WOW64_64KEY, key.Put()));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.Get(), Zyr::kTaskValueIntervalInSec, 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&seconds), sizeof(seconds)));
}

// The scheduler's key exists on an installed machine, in both registry views:
// the program tests for full access to it in its own (32-bit) view and writes
// the record in the 64-bit view.
class UninstallJobProgram : public ZyrCommonBuildProgram {
 protected:
  void SetUp() override {
    ZyrCommonBuildProgram::SetUp();
    if (HasFatalFailure()) return;
    for (int view = 0; view < 2; ++view) {
      Halden::UniqueRegKey scheduler;
      DWORD disposition = 0;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, 0, nullptr, 0,
                                               KEY_READ | kViews[view], nullptr, scheduler.Put(), &disposition));
      madeSchedulerKey_[view] = disposition == REG_CREATED_NEW_KEY;
    }
    DeleteUninstallTask();
    // The task manager writes only a record whose path its read checks keep,
    // and a build folder may well have a name they refuse (a hyphen, say):
    // the program runs from a copy in a folder of plain names.
    ASSERT_TRUE(CopyFileW(ProgramPath().c_str(), ProgramCopy().c_str(), FALSE));
  }
  std::wstring ProgramCopy() const { return programFolder_.File(L"ZyrCommonBuild.exe"); }
  void TearDown() override {
    DeleteUninstallTask();
    // Fails, and so keeps the key, when another task record was added meanwhile.
    for (int view = 0; view < 2; ++view) {
      if (madeSchedulerKey_[view]) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Zyr::kSchedulerKeyPath, kViews[view], 0);
    }
    ZyrCommonBuildProgram::TearDown();
  }

  static constexpr REGSAM kViews[2] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
  ZyrTest::TempFolder programFolder_;
  bool madeSchedulerKey_[2] = {false, false};
};

TEST_F(UninstallJobProgram, InstallerThatCannotStartLeavesAnHourlyRetryTask) {
  enum class Installer { kNoFolderSetting, kMissing, kUnsigned };
  struct Case {
    const char* name;
    Installer installer;
    int expectedError;
  };
  const Case cases[] = {
      {"no installer folder", Installer::kNoFolderSetting, ERROR_CANTREAD},
      {"installer missing", Installer::kMissing, ERROR_FILE_NOT_FOUND},
      {"unsigned installer", Installer::kUnsigned, ERROR_INVALID_PARAMETER},
  };
  const std::wstring uninstallFile = L"C:\\Program Files\\Ombrix Security\\ZYR\\zyr uninstall.inf";
  const std::wstring programFolder = programFolder_.Path();
  const std::map<std::wstring, std::wstring> expectedRecord = {
      {Zyr::kTaskValueName, Zyr::kTaskNameZyrUninstall},
      {Zyr::kTaskValueDescription, L"Uninstall task"},
      {Zyr::kTaskValuePath, programFolder + L"\\ZyrCommonBuild.exe"},
      {Zyr::kTaskValueParam, L"/context=5"},
      {Zyr::kTaskValueType, L"3"},
      {Zyr::kTaskValueLaunchMode, L"1"},
      {Zyr::kTaskValueIntervalInSec, L"3600"},
      {Zyr::kTaskValueRebootWaitCount, L"0"},
      {Zyr::kTaskValueSettings, L"0"},
      {Zyr::kTaskValueEnvWaitIntervalInSec, L"1800"},
      {Zyr::kTaskValueWaitForComplete, L"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteUninstallTask();
    ZyrTest::TempFolder temp;
    const std::wstring folder = temp.File(L"Tarsel Installer");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    if (c.installer == Installer::kUnsigned) {
      ASSERT_TRUE(CopyFileW((ZyrTest::BuildDir() + L"\\testbed\\vqinst\\vqinst_unsigned.exe").c_str(),
                            (folder + L"\\vqinst.exe").c_str(), FALSE));
    }
    MachineText installPath(std::wstring(Zyr::kAppsKeyPath) + L"\\XOB", Zyr::kValueInstallPath, &uninstallFile);
    MachineText installerFolder(Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir,
                                c.installer == Installer::kNoFolderSetting ? nullptr : &folder);
    ASSERT_TRUE(installPath.IsOpen() && installerFolder.IsOpen());

    ProgramRun run = RunProgram(L"/context=5", ProgramCopy());
    EXPECT_EQ(0u, run.exitCode);
    const std::wstring failed = L"Failed to launch ZyrUninstaller, adding an uninstaller schduler. error:" +
                                std::to_wstring(c.expectedError);
    EXPECT_TRUE(InOrder(LogTextsOf(run.processId),
                        {Jobs::kTextStarting, Formatted(Jobs::kTextProcessingJob, L"/context=5"), failed}));
    EXPECT_FALSE(ContainsPrefix(LogTextsOf(run.processId), L"Failed to update Uninstall task"));
    EXPECT_EQ(expectedRecord, UninstallTaskValues());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"\\vqinst.record").c_str()));

    // The next hourly run fails the same way and writes the same record again.
    SetUninstallTaskInterval(7200);
    run = RunProgram(L"/context=5", ProgramCopy());
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(InOrder(LogTextsOf(run.processId), {failed}));
    EXPECT_EQ(expectedRecord, UninstallTaskValues());
  }
}

TEST_F(UninstallJobProgram, StartedInstallerEndsTheProgramWithoutARetryTask) {
  const std::wstring uninstallFile = L"C:\\Program Files\\Ombrix Security\\ZYR\\zyr uninstall.inf";
  ZyrTest::TempFolder temp;
  const std::wstring folder = temp.File(L"Tarsel Installer");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((ZyrTest::BuildDir() + L"\\testbed\\vqinst\\vqinst.exe").c_str(),
                        (folder + L"\\vqinst.exe").c_str(), FALSE));
  MachineText installPath(std::wstring(Zyr::kAppsKeyPath) + L"\\XOB", Zyr::kValueInstallPath, &uninstallFile);
  MachineText installerFolder(Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir, &folder);
  ASSERT_TRUE(installPath.IsOpen() && installerFolder.IsOpen());

  const ProgramRun run = RunProgram(L"/context=5", ProgramCopy());
  EXPECT_EQ(0u, run.exitCode);
  const std::vector<std::wstring> texts = LogTextsOf(run.processId);
  EXPECT_TRUE(InOrder(texts, {Jobs::kTextStarting, Formatted(Jobs::kTextProcessingJob, L"/context=5"),
                              Jobs::kTextUninstallerLaunched}));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(Jobs::kTextUninstallerLaunched, texts.back());
  EXPECT_FALSE(ContainsPrefix(texts, L"Failed to launch ZyrUninstaller"));
  EXPECT_FALSE(UninstallTaskExists());

  const std::wstring record = folder + L"\\vqinst.record";
  ASSERT_TRUE(ZyrTest::WaitForChildRecord(record, 20000));
  const std::wstring commandLine = ZyrTest::ReadChildRecord(record)[L"commandline"];
  const std::wstring tail = L" /uninstall \"" + uninstallFile + L"\"";
  ASSERT_GE(commandLine.size(), tail.size());
  EXPECT_EQ(tail, commandLine.substr(commandLine.size() - tail.size())) << Narrow(commandLine);
}

}  // namespace
