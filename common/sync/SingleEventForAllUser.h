#pragma once
// CSingleEventForAllUser: a named manual-reset event that every account and
// the service can open, set and reset: opened when it exists, otherwise
// created (not signalled) with NotQuiteNullDacl. A failure leaves a null
// handle, and Set / Reset then return false.

#include <windows.h>

#include <string>

#include "system/UniqueHandle.h"

class CSingleEventForAllUser {
 public:
  // Opens an existing all-user event with the given rights, as every
  // program that only signals one does. The handle is never inheritable: a
  // program started with handle inheritance has no business with the event.
  static Halden::UniqueHandle OpenExisting(const std::wstring& name, DWORD access);

  // SchedulerNotifyEvent.
  CSingleEventForAllUser();
  // Another all-user event of the same kind (tests use their own names).
  explicit CSingleEventForAllUser(const std::wstring& name);
  CSingleEventForAllUser(const CSingleEventForAllUser&) = delete;
  CSingleEventForAllUser& operator=(const CSingleEventForAllUser&) = delete;
  virtual ~CSingleEventForAllUser();

  virtual bool Set();
  virtual bool Reset();
  // For waits by the owner; null when neither open nor create worked.
  virtual HANDLE GetHandle() const;

 private:
  static HANDLE _createEventForAllUser(const std::wstring& name);

  Halden::UniqueHandle event_;
};
