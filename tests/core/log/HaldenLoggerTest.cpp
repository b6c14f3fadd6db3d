/*
 * Tests the registration rules and report formatting of the static logger, then the text its
 * default handler sends to a debugger. The CLogger calls share one handler slot, so the fixture
 * empties it before each of its tests and restores it afterwards; the tests put recording handlers
 * into it and compare what was delivered. The default handler's output is observed from outside:
 * DebugProbe starts a helper program as its debugger and gathers the strings that the last test
 * compares.
 */
#include "log/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/DefaultLoggingHandler.h"
#include "system/FormatString.h"
#include "LogTestDoubles.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using Halden::CLogger;
using ZyrTest::RecordingHandler;

// Keeps the low 32 bits of an address, to match the %08X in the expected messages. In a 64-bit
// build the upper half is dropped: 0x00007FF612345678 gives 0x12345678.
unsigned Value(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

// Each test starts with no handler registered and puts the module's back.
class HaldenLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CLogger::GetHandler();
    // Unregistering null counts as an error of its own (87), so an empty slot is left alone.
    if (saved_ != nullptr) CLogger::UnregisterHandler(saved_);
  }
  void TearDown() override {
    // The slot has to be emptied before saved_ goes back, because registering over a different
    // handler is refused with 5023 unless the default one holds the slot.
    if (Halden::ILoggingHandler* current = CLogger::GetHandler()) CLogger::UnregisterHandler(current);
    if (saved_ != nullptr) CLogger::RegisterHandler(saved_);
  }

 private:
  // Not owned. Null means nothing was registered before the test, and TearDown then leaves the
  // slot empty.
  Halden::ILoggingHandler* saved_ = nullptr;
};

// Checks a report the logger makes about its own use. The line is compared exactly, so the
// expected numbers must follow any change to what the logger passes.
void ExpectReport(const RecordingHandler::Report& report, const wchar_t* function, int line,
                  const std::wstring& tail) {
  EXPECT_EQ(report.type, 2);
  EXPECT_EQ(report.sourceFile, L"Logging\\internal_logging");
  EXPECT_EQ(report.function, function);
  EXPECT_EQ(report.line, line);
  // The text starts with the system's message for the code, which differs
  // between systems; the rest is fixed.
  EXPECT_TRUE(ZyrTest::EndsWith(report.text, tail)) << report.text;
}

TEST_F(HaldenLoggerTest, RegisterRules) {
  RecordingHandler first, second;
  EXPECT_EQ(CLogger::RegisterHandler(&first), 0);
  // Registering the same handler again succeeds and reports nothing.
  EXPECT_EQ(CLogger::RegisterHandler(&first), 0);
  EXPECT_TRUE(first.reports.empty());

  // Null cannot receive a report, so the complaint goes to the handler already registered.
  EXPECT_EQ(CLogger::RegisterHandler(nullptr), 87);
  ASSERT_EQ(first.reports.size(), 1u);
  ExpectReport(first.reports[0], L"Halden::CLogger::RegisterHandler", 57, L": Cannot Register (NULL) handler");

  // The refusal is told to the first handler only, naming the registered address before the
  // requested one. The mismatch message in UnregisterRules has them the other way round.
  EXPECT_EQ(CLogger::RegisterHandler(&second), 5023);
  EXPECT_EQ(CLogger::GetHandler(), &first);
  ASSERT_EQ(first.reports.size(), 2u);
  ExpectReport(first.reports[1], L"Halden::CLogger::RegisterHandler", 67,
               Halden::FormatString(L": Registered Logging Handler 0x%08X cannot be replaced with 0x%08X",
                                    Value(&first), Value(&second)));
  EXPECT_TRUE(second.reports.empty());
}

TEST_F(HaldenLoggerTest, TheDefaultHandlerGivesWayToAnyOther) {
  RecordingHandler handler;
  // A report with nothing registered installs the default handler.
  CLogger::Report(0, L"f.cpp", L"F", 1, L"verbose");
  EXPECT_EQ(CLogger::GetHandler(), &Halden::CDefaultLoggingHandler::Instance());
  // No unregistering is needed first, in contrast to the 5023 refusal in RegisterRules.
  EXPECT_EQ(CLogger::RegisterHandler(&handler), 0);
  EXPECT_EQ(CLogger::GetHandler(), &handler);
}

TEST_F(HaldenLoggerTest, UnregisterRules) {
  RecordingHandler registered, requested;

  // Nothing registered: the requested handler hears about itself.
  EXPECT_EQ(CLogger::UnregisterHandler(&requested), 5023);
  // The failed request installs nothing, whereas Report with an empty slot brings in the default
  // handler.
  EXPECT_EQ(CLogger::GetHandler(), nullptr);
  ASSERT_EQ(requested.reports.size(), 1u);
  ExpectReport(requested.reports[0], L"Halden::CLogger::UnregisterHandler", 102,
               Halden::FormatString(L": Request to Unregister Logging handler 0x%08X, but none are registered",
                                    Value(&requested)));

  // Another one registered: both hear about it, and it stays.
  requested.reports.clear();
  ASSERT_EQ(CLogger::RegisterHandler(&registered), 0);
  EXPECT_EQ(CLogger::UnregisterHandler(&requested), 5023);
  EXPECT_EQ(CLogger::GetHandler(), &registered);
  const std::wstring mismatch = Halden::FormatString(
      L": Failed to Unregister Logging handler (requested handler 0x%08X != registered handler 0x%08X)",
      Value(&requested), Value(&registered));
  ASSERT_EQ(registered.reports.size(), 1u);
  // Both handlers get the same text but different line numbers, 110 and 115, so the two copies can
  // be told apart.
  ExpectReport(registered.reports[0], L"Halden::CLogger::UnregisterHandler", 110, mismatch);
  ASSERT_EQ(requested.reports.size(), 1u);
  ExpectReport(requested.reports[0], L"Halden::CLogger::UnregisterHandler", 115, mismatch);

  // Null leaves only the registered handler to tell. It keeps its place, as the successful
  // unregistering below shows.
  EXPECT_EQ(CLogger::UnregisterHandler(nullptr), 87);
  ASSERT_EQ(registered.reports.size(), 2u);
  ExpectReport(registered.reports[1], L"Halden::CLogger::UnregisterHandler", 92, L": Cannot Unregister (NULL) handler");

  EXPECT_EQ(CLogger::UnregisterHandler(&registered), 0);
  EXPECT_EQ(CLogger::GetHandler(), nullptr);
}

TEST_F(HaldenLoggerTest, ReportsArriveFormattedAndWhole) {
  RecordingHandler handler;
  ASSERT_EQ(CLogger::RegisterHandler(&handler), 0);
  // Long enough that a formatter cutting its output at a smaller fixed size would fail the
  // comparison.
  const std::wstring longText(10000, L'r');
  struct Case {
    int type;
    const wchar_t* format;
    std::wstring expected;
  } cases[] = {
      {1, L"plain", L"plain"},
      {2, L"%s: %d of %u", L"name: -3 of 7"},
      {0, L"%s", longText},
      {9, L"", L""},
  };
  for (const Case& c : cases) {
    handler.reports.clear();
    // Only the type 2 format uses three arguments. The other cases all pass longText, which the
    // plain and empty formats ignore as a surplus argument.
    if (c.type == 2) {
      CLogger::Report(c.type, L"lib.cpp", L"Lib::Run", 12, c.format, L"name", -3, 7u);
    } else {
      CLogger::Report(c.type, L"lib.cpp", L"Lib::Run", 12, c.format, longText.c_str());
    }
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0].type, c.type);
    EXPECT_EQ(handler.reports[0].sourceFile, L"lib.cpp");
    EXPECT_EQ(handler.reports[0].function, L"Lib::Run");
    EXPECT_EQ(handler.reports[0].line, 12);
    EXPECT_EQ(handler.reports[0].text, c.expected);
  }
}

// --- The default handler's debugger output, caught by debugging a probe --------

std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  // The length is taken as a count of characters, so 10 wide characters mean 20 bytes to read.
  const size_t charSize = info.fUnicode ? sizeof(wchar_t) : sizeof(char);
  // The extra zeroed wchar_t ends the text in both forms, so a failed read gives an empty string
  // instead of running past the buffer.
  std::vector<char> bytes(static_cast<size_t>(info.nDebugStringLength) * charSize + sizeof(wchar_t), 0);
  SIZE_T read = 0;
  ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), info.nDebugStringLength * charSize, &read);
  if (info.fUnicode) return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()));
  const std::string narrow(bytes.data());
  // Widens byte by byte without a code page conversion, which is enough for ASCII text.
  return std::wstring(narrow.begin(), narrow.end());
}

// Runs the probe under this process as debugger; returns its debug strings.
std::vector<std::wstring> DebugProbe(const std::wstring& arguments, DWORD* exitCode) {
  std::vector<std::wstring> strings;
  const std::wstring probe = ZyrTest::TestBinaryDir() + L"\\core_log_probe.exe";
  // The quotes keep a path with spaces together as one argument. The string is not const because
  // CreateProcessW may write to the command line buffer.
  std::wstring commandLine = L"\"" + probe + L"\" " + arguments;
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // Debug events are delivered to the thread that created the process, so the loop below has to
  // run on this same thread.
  if (!CreateProcessW(probe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start the probe, error " << GetLastError();
    return strings;
  }
  Halden::UniqueHandle processHandle(process.hProcess);
  Halden::UniqueHandle threadHandle(process.hThread);
  const ULONGLONG deadline = GetTickCount64() + 60000;
  for (;;) {
    DEBUG_EVENT event = {};
    // Waiting one second at a time lets the loop look at the 60-second deadline, which is tested
    // when a wait brings no event.
    if (!WaitForDebugEvent(&event, 1000)) {
      if (GetTickCount64() > deadline) {
        ADD_FAILURE() << "the probe did not end";
        TerminateProcess(process.hProcess, 1);
        break;
      }
      continue;
    }
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case OUTPUT_DEBUG_STRING_EVENT:
        // The string lives in the probe's memory, and the probe stays suspended until
        // ContinueDebugEvent, so it is read before going on.
        strings.push_back(ReadDebugString(process.hProcess, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT:
        // Windows raises a breakpoint when a debugged process starts, and it must count as
        // handled. Other exceptions go back to the probe's own handlers, so a crash there still
        // ends it.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      case CREATE_PROCESS_DEBUG_EVENT:
        // The debugger has to close the file handle that comes with this event and with each DLL
        // load, or it would leak.
        if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      default:
        break;
    }
    const bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    // Written only here, so after a failed start or a timeout the caller's value stands. The test
    // starts with 1 so that neither looks like success.
    if (ended) *exitCode = event.u.ExitProcess.dwExitCode;
    // The exit event must be continued too, before leaving the loop, so that the probe can finish
    // ending.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (ended) break;
  }
  return strings;
}

TEST(DefaultLoggingHandler, ReportsBeforeAnyLoggerGoToTheDebuggerOutput) {
  DWORD exitCode = 1;
  std::vector<std::wstring> strings = DebugProbe(L"halden-reports", &exitCode);
  EXPECT_EQ(exitCode, 0u);
  const std::vector<std::wstring> expected = {
      L"Probe.cpp(41): [INFO]: [Probe::Info]: info 1\n",
      L"Probe.cpp(42): [ERROR]: [Probe::Error]: error 2\n",
      L"Probe.cpp(43): [UNKNOWN]: [Probe::Other]: other 3\n",
  };
  // The probe's verbose report (type 0) writes nothing.
  std::vector<std::wstring> ours;
  for (const std::wstring& text : strings) {
    // System DLLs may write debug strings as well, so only those beginning with the probe's source
    // name are compared.
    if (text.rfind(L"Probe.cpp(", 0) == 0) ours.push_back(text);
  }
  EXPECT_EQ(ours, expected);
}

}  // namespace
