#pragma once
// CFullScreen: does the application in the foreground of the user's desktop
// fill its monitor? Every failure counts as "not full screen".
//
// The window system is reached through IFullScreenWindows so that a test can
// feed it windows, rectangles and a screen saver; the process lookup
// (Toolhelp, bound by name from the system kernel32) is real.

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "system/UniqueHandle.h"

// The window-system facts the test reads.
class IFullScreenWindows {
 public:
  virtual ~IFullScreenWindows() = default;
  virtual HWND ForegroundWindow() = 0;
  virtual HWND ActiveWindow() = 0;
  // The id of the window's process; 0 when it cannot be found.
  virtual DWORD WindowProcessId(HWND window) = 0;
  virtual bool IsVisible(HWND window) = 0;
  // Window rectangle and extended style; false when they cannot be read.
  virtual bool WindowInfo(HWND window, RECT& windowRect, DWORD& exStyle) = 0;
  virtual HWND Owner(HWND window) = 0;
  // The rectangle of the monitor that holds the window (the primary one when
  // it lies on none); false when the monitor information cannot be read.
  virtual bool MonitorRect(HWND window, RECT& monitorRect) = 0;
  virtual SIZE ScreenSize() = 0;
  virtual bool ClientRect(HWND window, RECT& clientRect) = 0;
  virtual bool ScreenSaverRunning() = 0;
};

// The real window system.
class CSystemFullScreenWindows : public IFullScreenWindows {
 public:
  HWND ForegroundWindow() override;
  HWND ActiveWindow() override;
  DWORD WindowProcessId(HWND window) override;
  bool IsVisible(HWND window) override;
  bool WindowInfo(HWND window, RECT& windowRect, DWORD& exStyle) override;
  HWND Owner(HWND window) override;
  bool MonitorRect(HWND window, RECT& monitorRect) override;
  SIZE ScreenSize() override;
  bool ClientRect(HWND window, RECT& clientRect) override;
  bool ScreenSaverRunning() override;
};

class CFullScreen {
 public:
  // Uses the real window system when windows is null; otherwise windows must
  // outlive this object.
  explicit CFullScreen(IFullScreenWindows* windows = nullptr);
  CFullScreen(const CFullScreen&) = delete;
  CFullScreen& operator=(const CFullScreen&) = delete;
  virtual ~CFullScreen();

  // True when the foreground application is in full screen.
  bool IsFullScreen();
  // 0 (flag set when full screen), 6 (no window), 160 (no process, or the
  // shell), 5023 (a screen saver runs; flag cleared).
  int isAppInFullScreen(bool& isFullScreen);
  // 0 when the window (or, while it is invisible or unreadable, its owner,
  // up to depth 3) fills its monitor; 160 when it does not; 6 when there is
  // no window to test.
  int IsWindowFullScreen(HWND window, int depth);
  // The process entry of that process id: 0; 6 without a snapshot; 160 when
  // the lookup fails or the id is not found.
  virtual int FindProcessEntry(DWORD processId, PROCESSENTRY32W* entry);

  // The rectangle and area decision of the window test: 0 when the window
  // covers the monitor and its client area equals the monitor's area (or
  // differs by less than 0.2 per cent of the larger); else 160. Without a
  // client rectangle a topmost window counts as full screen, any other as a
  // client area of 0.
  static int CompareWithMonitor(const RECT& windowRect, const RECT& monitorRect, bool clientReadable,
                                const RECT& clientRect, bool topmost);

 private:
  void Release();

  CSystemFullScreenWindows systemWindows_;
  IFullScreenWindows* windows_;
  Halden::UniqueFile snapshot_;
  Halden::UniqueModule kernel32_;
};
