#pragma once
// CMutexHold: holds a Win32 mutex for its scope. An abandoned mutex counts as
// held (its owner died; the state it guards is still this process's to use).
// A null mutex holds nothing. With a bounded wait the caller goes ahead after
// a time-out, and only a wait that acquired the mutex releases it.

#include <windows.h>

class CMutexHold {
 public:
  explicit CMutexHold(HANDLE mutex, DWORD waitMs = INFINITE) : mutex_(mutex) {
    if (mutex_ == nullptr) return;
    const DWORD wait = WaitForSingleObject(mutex_, waitMs);
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  CMutexHold(const CMutexHold&) = delete;
  CMutexHold& operator=(const CMutexHold&) = delete;
  ~CMutexHold() {
    if (held_) ReleaseMutex(mutex_);
  }

 private:
  HANDLE mutex_;
  bool held_ = false;
};
