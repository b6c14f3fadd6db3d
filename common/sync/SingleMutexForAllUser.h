#pragma once
// CSingleMutexForAllUser: a named mutex that every account and the service
// can use: opened when it exists, otherwise created with NotQuiteNullDacl.
// A failure leaves a null handle; users of a null mutex run unlocked.
//
// Waits are bounded: any account may hold the mutex. A mutex abandoned by
// its previous owner is owned by the waiter and counts as acquired.

#include <windows.h>

#include <string>

#include "system/UniqueHandle.h"
#include "sync/SyncConstants.h"

class CSingleMutexForAllUser {
 public:
  explicit CSingleMutexForAllUser(const std::wstring& name);
  CSingleMutexForAllUser(const CSingleMutexForAllUser&) = delete;
  CSingleMutexForAllUser& operator=(const CSingleMutexForAllUser&) = delete;
  // Closes the handle. It never releases: ownership belongs to whoever took
  // it (a grab), and a release here could steal a count the thread holds
  // through another object of the same name.
  virtual ~CSingleMutexForAllUser();

  // 0 when the calling thread owns the mutex afterwards (also when it was
  // abandoned); WAIT_TIMEOUT (258) when the limit passed; ERROR_INVALID_HANDLE
  // (6) without a handle; else the wait's Win32 error. Each 0 adds one
  // ownership count that one unlock removes.
  DWORD lock(DWORD timeoutMs = Zyr::kAllUserMutexWaitMs);
  // Releases one ownership count of the calling thread.
  bool unlock();

  HANDLE GetHandle() const { return mutex_.Get(); }
  // Without a handle: whether the name is taken by an object that this
  // account may not open (another account's mutex with its own access
  // list, or another kind of object). Running unlocked beside such an
  // object would let its owner's processes and this one collide.
  bool IsNameTakenByOther() const {
    return !mutex_ && (createError_ == ERROR_ACCESS_DENIED || createError_ == ERROR_INVALID_HANDLE);
  }

 private:
  static HANDLE _createMutexForAllUser(const std::wstring& name);

  Halden::UniqueHandle mutex_;
  DWORD createError_ = ERROR_SUCCESS;
};
