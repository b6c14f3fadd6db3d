// The full-screen decision: fed windows, rectangles and a screen saver
// through the window-system seam, and the real process lookup.

#include "FullScreen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Checks the full-screen decision layer by layer: rectangle comparison, walk along window owners,
// choice of the application, and process lookup. FakeWindows answers the window queries from a
// map, keyed by invented handles such as 0x1000 and 0x1004 from FakeWindow, and
// FullScreenWithProcess replaces the lookup. The window functions return 0 for full screen, 160
// for not and 6 for no usable window. isAppInFullScreen instead reports the verdict through its
// flag, so 0 with a false flag is an ordinary window.
HWND FakeWindow(int n) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1000 + n * 4)); }

// The defaults describe a visible, readable window without owner and with empty rectangles; a test
// sets what differs.
struct FakeWindowData {
  bool visible = true;
  // When false, WindowInfo fails and leaves its output arguments untouched.
  bool infoReadable = true;
  RECT window = {};
  DWORD exStyle = 0;
  HWND owner = nullptr;
  bool clientReadable = true;
  RECT client = {};
  bool monitorReadable = true;
  RECT monitor = {};
};

// Lookups use the map's operator[], so asking about an unregistered handle silently inserts a
// default window: visible, readable and empty. Tests have to register the windows they mean to
// judge.
class FakeWindows : public IFullScreenWindows {
 public:
  HWND foreground = nullptr;
  HWND active = nullptr;
  // Reported for every window; the replaced lookup below copies it into the entry it fills.
  DWORD processId = 4242;
  bool screenSaver = false;
  // Size used when the monitor gives no rectangle; the fallback test expects 800 x 600 to pass and
  // 640 x 480 to fail against it.
  SIZE screen = {800, 600};
  std::map<HWND, FakeWindowData> windows;

  HWND ForegroundWindow() override { return foreground; }
  HWND ActiveWindow() override { return active; }
  DWORD WindowProcessId(HWND) override { return processId; }
  bool IsVisible(HWND window) override { return windows[window].visible; }
  bool WindowInfo(HWND window, RECT& windowRect, DWORD& exStyle) override {
    const FakeWindowData& data = windows[window];
    if (!data.infoReadable) return false;
    windowRect = data.window;
    exStyle = data.exStyle;
    return true;
  }
  HWND Owner(HWND window) override { return windows[window].owner; }
  bool MonitorRect(HWND window, RECT& monitorRect) override {
    const FakeWindowData& data = windows[window];
    if (!data.monitorReadable) return false;
    monitorRect = data.monitor;
    return true;
  }
  SIZE ScreenSize() override { return screen; }
  bool ClientRect(HWND window, RECT& clientRect) override {
    const FakeWindowData& data = windows[window];
    if (!data.clientReadable) return false;
    clientRect = data.client;
    return true;
  }
  bool ScreenSaverRunning() override { return screenSaver; }
};

// The process lookup answers with a chosen program name.
class FullScreenWithProcess : public CFullScreen {
 public:
  FullScreenWithProcess(IFullScreenWindows* windows, const wchar_t* exeName, int lookupResult = 0)
      : CFullScreen(windows), exeName_(exeName), lookupResult_(lookupResult) {}
  int FindProcessEntry(DWORD processId, PROCESSENTRY32W* entry) override {
    // A failing lookup returns before the entry is touched, so the caller gets no program name.
    if (lookupResult_ != 0) return lookupResult_;
    entry->th32ProcessID = processId;
    // For names shorter than the limit wcsncpy fills the rest with zeros, which also terminates
    // them.
    wcsncpy(entry->szExeFile, exeName_, MAX_PATH - 1);
    return 0;
  }

 private:
  // Not a copy: the text must outlive the object, which the string literals of the case table do.
  const wchar_t* exeName_;
  int lookupResult_;
};

// An area of 1,000,000, so one missing row of client pixels is exactly one thousandth.
const RECT kMonitor = {0, 0, 1000, 1000};

// Passes every check as it stands; tests spoil one property at a time to see it matter.
FakeWindowData FullScreenWindow() {
  FakeWindowData data;
  data.window = kMonitor;
  data.client = RECT{0, 0, 1000, 1000};
  data.monitor = kMonitor;
  return data;
}

// Two conditions are covered: the window must reach or pass the monitor on all four sides, and the
// client area must be less than two thousandths short of the monitor's.
TEST(CFullScreenTest, WindowMustCoverItsMonitorWithAClientAreaWithinTwoThousandths) {
  struct Case {
    const char* label;
    RECT window;
    RECT monitor;
    bool clientReadable;
    // Client rectangles start at 0,0 wherever the window is, so it is the size that counts: on the
    // second monitor 3200 - 1920 = 1280 wide matches.
    RECT client;
    // Decides when the client rectangle cannot be read; it is false in all rows that have one.
    bool topmost;
    int expected;
  } cases[] = {
      {"borderless, exactly the monitor", {0, 0, 1000, 1000}, kMonitor, true, {0, 0, 1000, 1000}, false, 0},
      {"window larger than the monitor", {-8, -8, 1008, 1008}, kMonitor, true, {0, 0, 1000, 1000}, false, 0},
      {"client 0.1% smaller", {0, 0, 1000, 1000}, kMonitor, true, {0, 0, 1000, 999}, false, 0},
      // 999 x 999 = 998001: 1.999 thousandths short.
      {"client just under 0.2% smaller", {0, 0, 1000, 1000}, kMonitor, true, {0, 0, 999, 999}, false, 0},
      // 1000 x 998 = 998000: exactly 2 thousandths short, not full screen.
      {"client exactly 0.2% smaller", {0, 0, 1000, 1000}, kMonitor, true, {0, 0, 1000, 998}, false, 160},
      {"maximised with a title bar", {0, 0, 1000, 1000}, kMonitor, true, {0, 0, 1000, 970}, false, 160},
      {"client larger than the monitor by 0.1%", {0, 0, 1000, 1000}, kMonitor, true, {0, 0, 1000, 1001}, false, 0},
      {"left edge inside", {1, 0, 1000, 1000}, kMonitor, true, {0, 0, 1000, 1000}, false, 160},
      {"top edge inside", {0, 1, 1000, 1000}, kMonitor, true, {0, 0, 1000, 1000}, false, 160},
      {"right edge short", {0, 0, 999, 1000}, kMonitor, true, {0, 0, 1000, 1000}, false, 160},
      {"bottom edge short", {0, 0, 1000, 999}, kMonitor, true, {0, 0, 1000, 1000}, false, 160},
      {"no client rectangle, topmost", {0, 0, 1000, 1000}, kMonitor, false, {}, true, 0},
      {"no client rectangle, not topmost", {0, 0, 1000, 1000}, kMonitor, false, {}, false, 160},
      {"second monitor to the right", {1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, true, {0, 0, 1280, 1024}, false, 0},
      {"on the first monitor, tested against the second", {0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, true,
       {0, 0, 1920, 1080}, false, 160},
      // 50000 x 50000 overflows 32-bit products; the areas must still compare.
      {"huge window and client", {0, 0, 50000, 50000}, {0, 0, 50000, 50000}, true, {0, 0, 50000, 49990}, false, 0},
      {"huge window, small client", {0, 0, 50000, 50000}, {0, 0, 50000, 50000}, true, {0, 0, 1000, 1000}, false, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // In the huge rows 50000 * 50000 = 2,500,000,000 exceeds the signed 32-bit maximum of
    // 2,147,483,647. The client of 50000 x 49990 is 500,000 short, 0.2 thousandths, and still
    // passes.
    EXPECT_EQ(c.expected, CFullScreen::CompareWithMonitor(c.window, c.monitor, c.clientReadable, c.client, c.topmost));
  }
}

// Follows the whole path from choosing the window to the result. The active window serves when
// there is no foreground window, the shell is recognised by its file name regardless of case and
// folder, and a screen saver gives 5023 whatever the window looks like.
TEST(CFullScreenTest, ForegroundApplicationDecidesTheResult) {
  struct Case {
    const char* label;
    bool foreground;          // else only an active window, or none
    bool active;
    const wchar_t* exeName;
    // Any failure becomes 160 in the result: a lookup that returns 6 is not passed on as 6, which
    // would mean no window.
    int lookupResult;
    bool fullScreenWindow;
    bool screenSaver;
    int expectedResult;
    bool expectedFlag;
  } cases[] = {
      {"full-screen application", true, false, L"player.exe", 0, true, false, 0, true},
      {"normal window", true, false, L"player.exe", 0, false, false, 0, false},
      {"active window when none is in the foreground", false, true, L"player.exe", 0, true, false, 0, true},
      {"no foreground and no active window", false, false, L"player.exe", 0, true, false, 6, false},
      {"the shell's desktop", true, false, L"explorer.exe", 0, true, false, 160, false},
      {"the shell in upper case, with a folder", true, false, L"C:\\Windows\\EXPLORER.EXE", 0, true, false, 160, false},
      {"a program merely named like the shell", true, false, L"myexplorer.exe", 0, true, false, 0, true},
      {"process lookup fails", true, false, L"player.exe", 160, true, false, 160, false},
      {"no snapshot", true, false, L"player.exe", 6, true, false, 160, false},
      {"screen saver over a full-screen window", true, false, L"player.exe", 0, true, true, 5023, false},
      {"screen saver over a normal window", true, false, L"player.exe", 0, false, true, 5023, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeWindows windows;
    const HWND window = FakeWindow(1);
    // Registered even in the row that makes it neither foreground nor active, so the 6 there comes
    // from the missing handle and not from missing data.
    windows.windows[window] = FullScreenWindow();
    // 950,000 of 1,000,000 is 50 thousandths short, far outside the tolerance, while the window
    // rectangle still covers the monitor.
    if (!c.fullScreenWindow) windows.windows[window].client = RECT{0, 0, 1000, 950};
    if (c.foreground) windows.foreground = window;
    if (c.active) windows.active = window;
    windows.screenSaver = c.screenSaver;

    FullScreenWithProcess fullScreen(&windows, c.exeName, c.lookupResult);
    // Starts as the opposite of the expected value, so a call that forgets to set it fails, also
    // on the error paths.
    bool flag = !c.expectedFlag;
    EXPECT_EQ(c.expectedResult, fullScreen.isAppInFullScreen(flag));
    EXPECT_EQ(c.expectedFlag, flag);
    // Reduces result and flag to one answer: each error code counts as not full screen.
    EXPECT_EQ(c.expectedFlag, fullScreen.IsFullScreen());
  }
}

// An invisible or unreadable window is passed over in favour of its owner, and the search gives up
// after four windows.
TEST(CFullScreenTest, InvisibleWindowsAreReplacedByTheirOwnersUpToTheFourthWindow) {
  struct Case {
    const char* label;
    int invisibleWindows;   // windows 0..n-1 are invisible, each owned by the next
    bool unreadableInfo;    // the first window's information cannot be read instead
    int expected;
  } cases[] = {
      {"visible window", 0, false, 0},
      {"invisible, full-screen owner", 1, false, 0},
      {"unreadable window, full-screen owner", 0, true, 0},
      {"owner chain to the fourth window", 3, false, 0},
      {"fifth window is never reached", 4, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeWindows windows;
    // Two more than the invisible ones, so a visible full-screen window always follows them. With
    // four invisible windows the fifth would qualify, and the result 6 shows that it was not
    // looked at.
    const int count = c.invisibleWindows + 2;
    for (int i = 0; i < count; ++i) {
      FakeWindowData data = FullScreenWindow();
      data.visible = i >= c.invisibleWindows;
      // The last window has no owner, which ends the chain.
      data.owner = i + 1 < count ? FakeWindow(i + 1) : nullptr;
      windows.windows[FakeWindow(i)] = data;
    }
    if (c.unreadableInfo) windows.windows[FakeWindow(0)].infoReadable = false;
    CFullScreen fullScreen(&windows);
    EXPECT_EQ(c.expected, fullScreen.IsWindowFullScreen(FakeWindow(0), 0));
  }
}

// The second argument is the depth already walked. An invisible window without owner leads to a
// null handle, and both give 6.
TEST(CFullScreenTest, InvisibleWindowWithoutOwnerAndTooDeepAreNoWindow) {
  FakeWindows windows;
  FakeWindowData data = FullScreenWindow();
  data.visible = false;
  windows.windows[FakeWindow(0)] = data;
  CFullScreen fullScreen(&windows);
  EXPECT_EQ(6, fullScreen.IsWindowFullScreen(FakeWindow(0), 0));
  EXPECT_EQ(6, fullScreen.IsWindowFullScreen(nullptr, 0));
  windows.windows[FakeWindow(1)] = FullScreenWindow();
  // Depth 4 is refused even for a perfect window and depth 3 is accepted, so depths 0 to 3 make up
  // the four windows.
  EXPECT_EQ(6, fullScreen.IsWindowFullScreen(FakeWindow(1), 4));
  EXPECT_EQ(0, fullScreen.IsWindowFullScreen(FakeWindow(1), 3));
}

// A failed monitor query and a successful one that yields an all-zero rectangle must both lead to
// the screen size of 800 x 600.
TEST(CFullScreenTest, UnreadableMonitorFallsBackToTheScreenSize) {
  struct Case {
    const char* label;
    bool monitorReadable;
    RECT monitor;
    RECT window;
    RECT client;
    int expected;
  } cases[] = {
      {"no monitor information, screen-sized window", false, {}, {0, 0, 800, 600}, {0, 0, 800, 600}, 0},
      {"all-zero monitor rectangle, screen-sized window", true, {}, {0, 0, 800, 600}, {0, 0, 800, 600}, 0},
      {"no monitor information, smaller window", false, {}, {0, 0, 640, 480}, {0, 0, 640, 480}, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeWindows windows;
    FakeWindowData data;
    data.monitorReadable = c.monitorReadable;
    data.monitor = c.monitor;
    data.window = c.window;
    data.client = c.client;
    windows.windows[FakeWindow(0)] = data;
    CFullScreen fullScreen(&windows);
    EXPECT_EQ(c.expected, fullScreen.IsWindowFullScreen(FakeWindow(0), 0));
  }
}

// Uses the default window system and the real lookup, with this test process as the one known to
// be running.
TEST(CFullScreenTest, ProcessLookupFindsRunningProcessesOnly) {
  CFullScreen fullScreen;
  // Passed with dwSize still zero, so the lookup cannot count on the caller to fill it in.
  PROCESSENTRY32W entry = {};
  ASSERT_EQ(0, fullScreen.FindProcessEntry(GetCurrentProcessId(), &entry));
  EXPECT_EQ(GetCurrentProcessId(), entry.th32ProcessID);
  // Tied to the name of the test executable; renaming that program means changing this text. The
  // strings are wrapped to compare contents instead of pointers.
  EXPECT_EQ(std::wstring(L"helper_tests.exe"), std::wstring(entry.szExeFile));

  // Process ids are multiples of four; this one never names a process.
  EXPECT_EQ(160, fullScreen.FindProcessEntry(0xFFFFFFF1, &entry));
  // A null entry is refused with 160 although the process exists.
  EXPECT_EQ(160, fullScreen.FindProcessEntry(GetCurrentProcessId(), nullptr));
}

}  // namespace
