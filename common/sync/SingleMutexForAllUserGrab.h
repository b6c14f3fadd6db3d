#pragma once
// CSingleMutexForAllUserGrab: a scoped owner of a CSingleMutexForAllUser.
// The constructor takes the mutex (bounded wait); the destructor releases it
// once, and only when it was taken.

#include <windows.h>

#include "sync/SingleMutexForAllUser.h"

class CSingleMutexForAllUserGrab {
 public:
  explicit CSingleMutexForAllUserGrab(CSingleMutexForAllUser* mutex,
                                      DWORD timeoutMs = Zyr::kAllUserMutexWaitMs);
  CSingleMutexForAllUserGrab(const CSingleMutexForAllUserGrab&) = delete;
  CSingleMutexForAllUserGrab& operator=(const CSingleMutexForAllUserGrab&) = delete;
  virtual ~CSingleMutexForAllUserGrab();

  // The result of the lock (see CSingleMutexForAllUser::lock).
  DWORD Result() const { return result_; }
  bool IsOwned() const { return result_ == 0; }

 private:
  CSingleMutexForAllUser* mutex_;
  DWORD result_;
};
