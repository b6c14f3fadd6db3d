// ZyrHelper /CheckFullScreen against real windows of this process. Needs an
// X display (the CTest test helper.CheckFullScreenOnDisplay runs it under a
// virtual one); without a display the tests are skipped.

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

// Starts the real helper while a window of this process holds the foreground and reads the verdict
// from its exit code, 0 for full screen and 1 for not. MakeWindow creates the window and waits for
// the foreground to settle; CheckFullScreen then runs the helper and keeps pumping messages until
// it ends. Both tests first ask HasDisplay, which accepts a DISPLAY variable that is set and not
// empty, and skip without one.
bool HasDisplay() {
  wchar_t display[64] = {};
  return GetEnvironmentVariableW(L"DISPLAY", display, 64) > 0;
}

// Empties the queue for all windows of this thread and returns at once when nothing is left, so it
// can be called from polling loops.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Runs ZyrHelper /CheckFullScreen while this thread keeps its windows alive.
DWORD CheckFullScreen() {
  const std::wstring program = ZyrTest::BuildDir() + L"\\helper\\ZyrHelper.exe";
  // Kept in a modifiable string because CreateProcessW may write into the command line buffer.
  std::wstring commandLine = L"\"" + program + L"\" /CheckFullScreen";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "could not start ZyrHelper, error " << GetLastError();
    // Neither 0 nor 1, so the caller's comparison fails as well.
    return 0xDEADDEAD;
  }
  CloseHandle(process.hThread);
  // Closes the process handle on every return below, the timeout included.
  Halden::UniqueHandle owner(process.hProcess);
  const DWORD deadline = GetTickCount() + 60000;
  // Ends when the process does. Arriving messages wake the wait early, and the 100 ms limit makes
  // sure the 60 second deadline is checked even when none arrive.
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
    PumpMessages();
    if (GetTickCount() > deadline) {
      ADD_FAILURE() << "ZyrHelper did not end";
      return 0xDEADDEAD;
    }
  }
  DWORD exitCode = 0xDEADDEAD;
  GetExitCodeProcess(process.hProcess, &exitCode);
  return exitCode;
}

HWND MakeWindow(DWORD style, DWORD exStyle, int x, int y, int width, int height, int show) {
  // The static initialiser registers the window class on the first call only; a second
  // registration under the same name would fail.
  static const wchar_t* const className = [] {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ZyrFullScreenProbe";
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&windowClass);
    return L"ZyrFullScreenProbe";
  }();
  HWND window = CreateWindowExW(exStyle, className, L"probe", style, x, y, width, height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  ShowWindow(window, show);
  SetForegroundWindow(window);
  // Let the window system settle the foreground before the helper looks.
  ZyrTest::WaitFor(
      [window] {
        PumpMessages();
        return GetForegroundWindow() == window;
      },
      5000);
  // Returned even if the wait ran out, so a test that depends on the foreground has to check it,
  // as the first one does.
  return window;
}

TEST(FullScreenOnDisplay, ForegroundWindowThatFillsTheScreenIsFullScreen) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    const char* label;
    DWORD style;
    DWORD exStyle;
    int show;
    int width;
    int height;
    // Exit code of the helper. The maximised window gets 1 although it fills the screen, since its
    // caption takes space from the client area.
    DWORD expected;
  } cases[] = {
      {"borderless window of the screen's size", WS_POPUP, WS_EX_TOPMOST, SW_SHOW, width, height, 0},
      {"captioned maximised window", WS_OVERLAPPEDWINDOW, 0, SW_SHOWMAXIMIZED, width, height, 1},
      {"borderless window of half the screen", WS_POPUP, 0, SW_SHOW, width / 2, height / 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HWND window = MakeWindow(c.style, c.exStyle, 0, 0, c.width, c.height, c.show);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, GetForegroundWindow());
    EXPECT_EQ(c.expected, CheckFullScreen());
    // Gone before the next case, so that a topmost window cannot stay above the one tested next.
    DestroyWindow(window);
    PumpMessages();
  }
}

TEST(FullScreenOnDisplay, InvisibleForegroundWindowIsJudgedByItsOwner) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  HWND owner = MakeWindow(WS_POPUP, WS_EX_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                          SW_SHOW);
  ASSERT_NE(nullptr, owner);
  // Created without WS_VISIBLE and only 50 x 50, so a verdict of 0 can come only from its
  // screen-sized owner. The class name is already registered, because MakeWindow ran first.
  HWND owned = CreateWindowExW(0, L"ZyrFullScreenProbe", L"owned", WS_POPUP, 10, 10, 50, 50, owner, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, owned);
  SetForegroundWindow(owned);
  ZyrTest::WaitFor(
      [owned] {
        PumpMessages();
        return GetForegroundWindow() == owned;
      },
      5000);
  if (GetForegroundWindow() != owned) {
    // GTEST_SKIP returns from the test, so the windows are destroyed before it.
    DestroyWindow(owned);
    DestroyWindow(owner);
    GTEST_SKIP() << "the window system does not put an invisible window in the foreground";
  }
  EXPECT_EQ(0u, CheckFullScreen());
  // Owned window first: destroying the owner would destroy it too and leave a stale handle.
  DestroyWindow(owned);
  DestroyWindow(owner);
}

}  // namespace
