// The program itself and the getters over its own settings key. These tests
// share that key, so they run one at a time.

#include <gtest/gtest.h>

#include <string>

#include "registry/RegistryConstants.h"
#include "IdleSampler.h"
#include "OobeSentryConstants.h"
#include "OobeSettings.h"
#include "registry/ProtectedRegValue.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace OobeIdle {
namespace {

// Each test starts from an absent settings key and goes through either the getters in this process
// or the built program in a child process. Both read the same key under HKEY_LOCAL_MACHINE, so a
// value written here is what the child sees when it starts.
class OobeSentryTest : public ::testing::Test {
 protected:
  // The key goes before the test as well as after it, because a run that was killed half-way
  // leaves its values behind and they would replace the fallbacks under test.
  void SetUp() override { DeleteSettingsKey(); }
  void TearDown() override { DeleteSettingsKey(); }

  // The result is dropped because a missing key is the normal case in SetUp. RegDeleteKeyExW
  // refuses a key that has subkeys, so the tests may put only values under it.
  static void DeleteSettingsKey() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, KEY_WOW64_32KEY, 0); }
  static LONG WriteSetting(const wchar_t* name, DWORD value) {
    return WriteProtectedRegValue(kSettingsKeyPath, name, REG_DWORD, &value, sizeof(value),
                                  Halden::kProtectedFlagContainer);
  }
  // Stores an ordinary REG_DWORD, the form the getters must not accept. It creates the key when it
  // is missing, and it uses the 32-bit view so that DeleteSettingsKey removes the same key again.
  static LONG WritePlainSetting(const wchar_t* name, DWORD value) {
    Halden::UniqueRegKey key;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.Put(), nullptr);
    if (result != ERROR_SUCCESS) return result;
    return RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }

  static Halden::UniqueHandle StartProgram() {
    const std::wstring path = ZyrTest::BuildDir() + L"\\oobe_idle\\OobeSentry.exe";
    // CreateProcessW may write into the command line, so it gets a buffer of its own and not a
    // constant. The quotes keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      ADD_FAILURE() << "could not start " << testing::PrintToString(path) << ", error " << GetLastError();
      return Halden::UniqueHandle();
    }
    // Only the process handle is handed on, and the caller owns it. The thread handle has no
    // further use and would leak.
    CloseHandle(process.hThread);
    return Halden::UniqueHandle(process.hProcess);
  }

  // Processor time the process used so far, in milliseconds.
  static ULONGLONG ProcessorTimeMs(HANDLE process) {
    // The four times are FILETIMEs in units of 100 ns, so 10000 units make one millisecond: a
    // kernel time of 20000000 units gives 2000. Kernel and user time are added; created and exited
    // are filled only because the call demands them.
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const auto ms = [](const FILETIME& t) {
      return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
    };
    return ms(kernel) + ms(user);
  }

  // What the program's idle sampler set-up gives on this machine.
  static LONG SamplerSetUpResult() {
    // The sampler lives on this stack frame, so the current pointer is set back to null before the
    // function returns. The set-up is undone whether or not it succeeded.
    IdleSampler sampler = {};
    SetCurrentIdleSampler(&sampler);
    const LONG result = InitIdleSampler(kDefaultMemoryMB, kDefaultIdleTimeCPU, kDefaultIdleTimeDisk);
    DeinitIdleSampler();
    SetCurrentIdleSampler(nullptr);
    return result;
  }
};

TEST_F(OobeSentryTest, GettersReadTheProgramsOwnKey) {
  struct Case {
    const wchar_t* name;
    DWORD (*getter)();
    DWORD stored;
    DWORD fallback;
  };
  // Each row gives the value name, its getter, the number stored and the fallback. Stored and
  // fallback differ in every row, so a getter that ignores the key cannot pass the last loop. The
  // zero for the minimum delay shows that a stored zero counts as a value there.
  const Case cases[] = {
      {kValueMaximumDelay, GetMaximumDelay, 4, 10}, {kValueMinimumDelay, GetMinimumDelay, 0, 2},
      {kValueMemory, GetMaxWaitTime, 512, 256},     {kValueIdleTimeCPU, GetIdleTimeCPU, 300, 80},
      {kValueIdleTimeDisk, GetIdleTimeDisk, 9, 50}, {kValueQueryInterval, GetQueryInterval, 5, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(c.getter(), c.fallback) << "missing key";
  // The passes build on each other: plain values first, then scrambled ones written over them
  // under the same names. The results go from fallback to fallback to stored number.
  for (const Case& c : cases) ASSERT_EQ(WritePlainSetting(c.name, c.stored), 0);
  for (const Case& c : cases) EXPECT_EQ(c.getter(), c.fallback) << "plain value";
  for (const Case& c : cases) ASSERT_EQ(WriteSetting(c.name, c.stored), 0);
  for (const Case& c : cases) EXPECT_EQ(c.getter(), c.stored) << "scrambled value";
}

// With no minimum delay and a maximum delay of one minute the program ends
// by itself: at once with the sampler's failure where the counters cannot be
// set up (as under Wine), else idle or timed out within the minute.
TEST_F(OobeSentryTest, EndsByItselfWithinItsMaximumDelay) {
  ASSERT_EQ(WriteSetting(kValueMinimumDelay, 0), 0);
  ASSERT_EQ(WriteSetting(kValueMaximumDelay, 1), 0);
  ASSERT_EQ(WriteSetting(kValueQueryInterval, 1), 0);
  // The same set-up is tried in this process first, so the test knows which of the two endings to
  // expect from the program.
  const LONG setUp = SamplerSetUpResult();

  Halden::UniqueHandle process = StartProgram();
  ASSERT_TRUE(process);
  // Where the set-up fails the program should end at once and gets 30 s. Otherwise it gets its one
  // minute plus 30 s of slack, 90000 ms in all.
  const DWORD boundMs = setUp != 0 ? 30000 : kMillisecondsPerMinute + 30000;
  const DWORD wait = WaitForSingleObject(process.Get(), boundMs);
  // This comes before the assertion, because a failed ASSERT leaves the test and the program would
  // go on running.
  if (wait != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
  ASSERT_EQ(wait, WAIT_OBJECT_0) << "still running after " << boundMs << " ms";
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.Get(), &code));
  if (setUp != 0) {
    EXPECT_EQ(code, static_cast<DWORD>(setUp)) << std::hex << code;
  } else {
    EXPECT_TRUE(code == static_cast<DWORD>(kExitIdle) || code == static_cast<DWORD>(kExitTimeout)) << code;
  }
}

// The minimum delay holds the program before any monitoring, and it sleeps
// through it. A plain value is no setting: its fallback of two minutes applies.
TEST_F(OobeSentryTest, TheMinimumDelayHoldsTheProgramWithoutUsingTheProcessor) {
  struct Case {
    const char* name;
    bool scrambled;
    DWORD minimumDelay;
  };
  const Case cases[] = {{"scrambled, one minute", true, 1}, {"plain 0, the fallback applies", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case needs a key without the scrambled minimum delay of the first, so the key is
    // removed for each case and not only for each test.
    DeleteSettingsKey();
    ASSERT_EQ(c.scrambled ? WriteSetting(kValueMinimumDelay, c.minimumDelay)
                          : WritePlainSetting(kValueMinimumDelay, c.minimumDelay),
              0);
    ASSERT_EQ(WriteSetting(kValueMaximumDelay, 1), 0);
    Halden::UniqueHandle process = StartProgram();
    ASSERT_TRUE(process);
    // Running into the timeout is the success here: 4 s lie well inside both the one-minute delay
    // and the two-minute fallback.
    EXPECT_EQ(WaitForSingleObject(process.Get(), 4000), static_cast<DWORD>(WAIT_TIMEOUT));
    // A loop that polls without sleeping would use close to 4000 ms of one processor in the 4 s
    // above, so a limit of 2000 ms tells it from a sleep even on a slow machine.
    EXPECT_LT(ProcessorTimeMs(process.Get()), 2000u);
    TerminateProcess(process.Get(), 1);
    // TerminateProcess only starts the ending. Waiting for it keeps this instance from overlapping
    // with the next case, which deletes the key and starts another one.
    WaitForSingleObject(process.Get(), 10000);
  }
}

TEST(OobeSentryResources, TheMessageTableNamesEveryOperationCodeAndEvent) {
  const std::wstring path = ZyrTest::BuildDir() + L"\\oobe_idle\\OobeSentry.exe";
  // Loaded as a data file, the program is mapped for its resources without running any of its
  // code, which is all that FormatMessageW needs.
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  struct Case {
    DWORD id;
    const wchar_t* text;
  };
  const Case cases[] = {
      {0x30000000, L"Info\r\n"},
      {0x30000001, L"Start\r\n"},
      {0x30000002, L"Stop\r\n"},
      {0xB0000000, L"EvtOnTimer\r\n"},
      {0xB0000001, L"EvtSetWinEventHook\r\n"},
      {0xB0000002, L"EvtSetTimer\r\n"},
      {0xB0000003, L"EvtKillTimer\r\n"},
      {0xB0000004, L"EvtOnWinEvent\r\n"},
      {0xB0000005, L"EvtUnhookWinEvent\r\n"},
      {0xB0000006, L"EvtState\r\n"},
      {0xB0000007, L"EvtIsCurrentDesktopInteractive\r\n"},
      {0xB0000008, L"EvtIdleDetectInit\r\n"},
      {0xB0000009, L"EvtIdleDetectDeinit\r\n"},
      {0xB000000A, L"EvtIsIdle\r\n"},
  };
  for (const Case& c : cases) {
    wchar_t text[128] = {};
    // No arguments are passed, so inserts in a message must be left as they stand and not be
    // looked up.
    const DWORD chars = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, c.id, 0,
                                       text, 128, nullptr);
    EXPECT_NE(chars, 0u) << std::hex << c.id << " error " << std::dec << GetLastError();
    EXPECT_EQ(std::wstring(text), c.text) << std::hex << c.id;
  }
  // Nothing outside the two ranges.
  wchar_t text[128] = {};
  // This is the id right after the last one in the table; a return of zero characters means that
  // no text was found for it.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, 0xB000000B, 0, text,
                           128, nullptr),
            0u);
  FreeLibrary(module);
}

}  // namespace
}  // namespace OobeIdle
