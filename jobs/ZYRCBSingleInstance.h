#pragma once
// CZYRCBSingleInstance: the guard that lets one ZyrCommonBuild run at a time.
// It owns the single-instance mutex from a successful CreateInstance until it
// is destroyed (closing the handle gives the mutex up).

#include <string>

#include "system/UniqueHandle.h"

class CZYRCBSingleInstance {
 public:
  CZYRCBSingleInstance();
  // Another mutex name (tests use their own).
  explicit CZYRCBSingleInstance(const std::wstring& mutexName);
  CZYRCBSingleInstance(const CZYRCBSingleInstance&) = delete;
  CZYRCBSingleInstance& operator=(const CZYRCBSingleInstance&) = delete;

  // True when this process now owns the mutex; false when another instance
  // holds it or the mutex could not be created or opened.
  bool CreateInstance();

 private:
  std::wstring mutexName_;
  Halden::UniqueHandle mutex_;
};
