/*
 * Decides whether the foreground application fills its monitor. IsFullScreen runs
 * isAppInFullScreen, which picks a window, looks up its process to rule out the shell, tests the
 * window through IsWindowFullScreen and CompareWithMonitor, and lets a running screen saver
 * overrule the answer. Results are ints where 0 means that the test succeeded, and a non-zero
 * result from isAppInFullScreen becomes false. Window facts come through windows_, while
 * FindProcessEntry keeps its library and snapshot in members that Release drops before it returns.
 * Those members are shared by all calls, so an object should serve one thread at a time.
 */
#include "FullScreen.h"

#include <algorithm>
#include <cwctype>

#include "HelperConstants.h"
#include "system/LibraryLoading.h"
#include "log/Log.h"

namespace {

using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
using Process32WFn = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32W);

long long Area(const RECT& rect) {
  // 64-bit products: a window can be sized far past the screen, and 32-bit
  // products of such sizes overflow.
  return static_cast<long long>(rect.right - rect.left) * static_cast<long long>(rect.bottom - rect.top);
}

// Such a rectangle has area 0, from which a real client area differs by the full 1000 thousandths;
// IsWindowFullScreen uses the screen size instead.
bool IsAllZero(const RECT& rect) { return rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0; }

}  // namespace

// --- The real window system ---------------------------------------------------------

HWND CSystemFullScreenWindows::ForegroundWindow() { return ::GetForegroundWindow(); }

HWND CSystemFullScreenWindows::ActiveWindow() { return ::GetActiveWindow(); }

DWORD CSystemFullScreenWindows::WindowProcessId(HWND window) {
  DWORD processId = 0;
  if (::GetWindowThreadProcessId(window, &processId) == 0) return 0;
  return processId;
}

bool CSystemFullScreenWindows::IsVisible(HWND window) { return ::IsWindowVisible(window) != FALSE; }

bool CSystemFullScreenWindows::WindowInfo(HWND window, RECT& windowRect, DWORD& exStyle) {
  WINDOWINFO info = {};
  info.cbSize = sizeof(info);
  if (!::GetWindowInfo(window, &info)) return false;
  windowRect = info.rcWindow;
  exStyle = info.dwExStyle;
  return true;
}

// Null for a window without an owner, which ends the walk in IsWindowFullScreen.
HWND CSystemFullScreenWindows::Owner(HWND window) { return ::GetWindow(window, GW_OWNER); }

bool CSystemFullScreenWindows::MonitorRect(HWND window, RECT& monitorRect) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info)) return false;
  monitorRect = info.rcMonitor;
  return true;
}

SIZE CSystemFullScreenWindows::ScreenSize() {
  return SIZE{::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

bool CSystemFullScreenWindows::ClientRect(HWND window, RECT& clientRect) {
  return ::GetClientRect(window, &clientRect) != FALSE;
}

bool CSystemFullScreenWindows::ScreenSaverRunning() {
  BOOL running = FALSE;
  if (!::SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &running, 0)) return false;
  return running != FALSE;
}

// --- The test ------------------------------------------------------------------------------

CFullScreen::CFullScreen(IFullScreenWindows* windows) : windows_(windows != nullptr ? windows : &systemWindows_) {}

CFullScreen::~CFullScreen() { Release(); }

void CFullScreen::Release() {
  snapshot_.Reset();
  kernel32_.Reset();
}

bool CFullScreen::IsFullScreen() {
  bool isFullScreen = false;
  // A non-zero result means that the test was cut short or overruled. A window that merely does
  // not cover its monitor gives 0 with the flag left false.
  if (isAppInFullScreen(isFullScreen) != 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextNotInFullScreen);
    return false;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextReturningFullScreen);
  return isFullScreen;
}

int CFullScreen::isAppInFullScreen(bool& isFullScreen) {
  isFullScreen = false;
  HWND window = windows_->ForegroundWindow();
  // GetForegroundWindow can return null while activation passes between windows; GetActiveWindow
  // then knows only the calling thread's own windows.
  if (window == nullptr) window = windows_->ActiveWindow();
  if (window == nullptr) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextForegroundIssue);
    return Helper::kNoWindow;
  }

  const DWORD processId = windows_->WindowProcessId(window);
  if (processId == 0) return Helper::kNotCovered;
  PROCESSENTRY32W entry = {};
  if (FindProcessEntry(processId, &entry) != 0) return Helper::kNotCovered;

  // Makes wcsrchr stop inside the array, even when an overriding FindProcessEntry has filled it to
  // the end.
  entry.szExeFile[Helper::kExeNameChars - 1] = L'\0';
  const wchar_t* lastBackslash = wcsrchr(entry.szExeFile, L'\\');
  std::wstring exeName = lastBackslash != nullptr ? lastBackslash + 1 : entry.szExeFile;
  // Lower case lets "Explorer.EXE" equal kShellProgramName, which is written in lower case.
  std::transform(exeName.begin(), exeName.end(), exeName.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  // The shell's desktop and taskbar are never full screen.
  if (exeName == Helper::kShellProgramName) return Helper::kNotCovered;

  // Only 0 sets the flag. 6 and 160 leave it false and do not become this method's own result.
  if (IsWindowFullScreen(window, 0) == 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextSettingFullScreen);
    isFullScreen = true;
  }
  // Tested last so that it overrules a window already found to be full screen.
  if (windows_->ScreenSaverRunning()) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextScreenSaver);
    isFullScreen = false;
    return Helper::kScreenSaverRunning;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, Helper::kTextReturningSuccessfully);
  return 0;
}

int CFullScreen::IsWindowFullScreen(HWND window, int depth) {
  // Depths 0 to 3 are tested, so four windows at most; a missing owner ends the walk here too.
  if (window == nullptr || depth > Helper::kMaxOwnerDepth) return Helper::kNoWindow;
  RECT windowRect = {};
  DWORD exStyle = 0;
  if (!windows_->IsVisible(window) || !windows_->WindowInfo(window, windowRect, exStyle)) {
    return IsWindowFullScreen(windows_->Owner(window), depth + 1);
  }

  RECT monitorRect = {};
  if (!windows_->MonitorRect(window, monitorRect) || IsAllZero(monitorRect)) {
    const SIZE screen = windows_->ScreenSize();
    monitorRect = RECT{0, 0, screen.cx, screen.cy};
  }
  RECT clientRect = {};
  const bool clientReadable = windows_->ClientRect(window, clientRect);
  return CompareWithMonitor(windowRect, monitorRect, clientReadable, clientRect, (exStyle & WS_EX_TOPMOST) != 0);
}

int CFullScreen::CompareWithMonitor(const RECT& windowRect, const RECT& monitorRect, bool clientReadable,
                                    const RECT& clientRect, bool topmost) {
  // The window must reach every edge but may go past it: on a monitor of 0,0,1920,1080 a window of
  // -8,-8,1928,1088 passes, and its client area then decides.
  if (windowRect.left > monitorRect.left || windowRect.top > monitorRect.top || windowRect.right < monitorRect.right ||
      windowRect.bottom < monitorRect.bottom) {
    return Helper::kNotCovered;
  }
  if (!clientReadable && topmost) return 0;
  const long long monitorArea = Area(monitorRect);
  const long long clientArea = clientReadable ? Area(clientRect) : 0;
  if (monitorArea == clientArea) return 0;
  const long long larger = std::max(monitorArea, clientArea);
  const long long smaller = std::min(monitorArea, clientArea);
  if (larger <= 0) return Helper::kNotCovered;
  // Scaled before the division, so that a difference of exactly 0.2 per cent
  // is not rounded below the limit.
  const double difference = static_cast<double>(larger - smaller) * 1000.0 / static_cast<double>(larger);
  // On a 1920x1080 monitor (area 2073600) a client area of 1920x1078 is 3840 smaller, which is
  // 1.85 thousandths and passes; 1920x1077 gives 2.78 and fails.
  if (difference >= 0.0 && difference < Helper::kAreaToleranceThousandths) return 0;
  return Helper::kNotCovered;
}

int CFullScreen::FindProcessEntry(DWORD processId, PROCESSENTRY32W* entry) {
  // Loaded anew for each lookup; the three function pointers below are valid only while kernel32_
  // holds the module.
  kernel32_.Reset(Halden::LoadSystemLibrary(Helper::kToolhelpLibraryName));
  if (!kernel32_ || entry == nullptr) {
    Release();
    return Helper::kNotCovered;
  }
  const auto createSnapshot = reinterpret_cast<CreateToolhelp32SnapshotFn>(
      ::GetProcAddress(kernel32_.Get(), Helper::kCreateToolhelp32SnapshotExport));
  const auto first =
      reinterpret_cast<Process32WFn>(::GetProcAddress(kernel32_.Get(), Helper::kProcess32FirstWExport));
  const auto next = reinterpret_cast<Process32WFn>(::GetProcAddress(kernel32_.Get(), Helper::kProcess32NextWExport));
  if (createSnapshot == nullptr || first == nullptr || next == nullptr) {
    Release();
    return Helper::kNotCovered;
  }

  snapshot_.Reset(createSnapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot_) {
    Release();
    return Helper::kNoWindow;
  }
  // Process32FirstW fails when dwSize does not hold the structure's size.
  entry->dwSize = sizeof(PROCESSENTRY32W);
  if (!first(snapshot_.Get(), entry)) {
    Release();
    return Helper::kNotCovered;
  }
  // Each step overwrites the caller's entry, so on success it holds the match; after any result
  // other than 0 it must not be used.
  while (entry->th32ProcessID != processId) {
    if (!next(snapshot_.Get(), entry)) {
      Release();
      return Helper::kNotCovered;
    }
  }
  Release();
  return 0;
}
