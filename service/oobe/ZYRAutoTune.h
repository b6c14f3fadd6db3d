#pragma once
// CZYRAutoTune: runs the OOBE idle monitor (OobeSentry.exe from the core
// folder) once, in the signed-in user's session, after its signature check,
// and waits until it ends or the OOBE app's exit event is set. Its outcome
// never keeps the OOBE phase from completing. Runs on the OOBE thread.

#include <windows.h>

#include <memory>

#include "config/ZYRSettings.h"

class CVqWin32API;

class CZYRAutoTune {
 public:
  // config: null for the machine's configuration. win32: the entry points of
  // the user-session start; null for the system's.
  explicit CZYRAutoTune(std::shared_ptr<CZYRRegConfig> config = nullptr, std::shared_ptr<CVqWin32API> win32 = nullptr);
  CZYRAutoTune(const CZYRAutoTune&) = delete;
  CZYRAutoTune& operator=(const CZYRAutoTune&) = delete;
  virtual ~CZYRAutoTune();

  // 0 when the partner does not allow the run, else waitForAutoTuneComplete's.
  virtual DWORD runAutoTune(HANDLE exitEvent);
  // False only when the partner text AutoTune is exactly "0".
  virtual bool canRunAutoTune();
  // 160 core folder unknown; 87 program missing or not trusted; the
  // launcher's error when the start failed; 0xFFFFFFFF when the wait failed;
  // 1115 when the exit event ended the wait (the monitor goes on running);
  // else 0.
  virtual DWORD waitForAutoTuneComplete(HANDLE exitEvent);

 private:
  CZYRSettings settings_;
  std::shared_ptr<CVqWin32API> win32_;
};
