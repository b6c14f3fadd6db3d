/*
 * Wraps a Win32 critical section and ties holding it to a scope: the grabber enters on
 * construction and leaves on destruction, also when an exception unwinds the scope.
 */
#pragma once
// CCSLock: one critical section. CCriticalSectionGrabber: holds a CCSLock for
// its scope.

#include <windows.h>

class CCSLock {
 public:
  CCSLock() { InitializeCriticalSection(&section_); }
  CCSLock(const CCSLock&) = delete;
  CCSLock& operator=(const CCSLock&) = delete;
  virtual ~CCSLock() { DeleteCriticalSection(&section_); }

  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class CCriticalSectionGrabber {
 public:
  explicit CCriticalSectionGrabber(CCSLock* lock) : lock_(lock) { lock_->Lock(); }
  CCriticalSectionGrabber(const CCriticalSectionGrabber&) = delete;
  CCriticalSectionGrabber& operator=(const CCriticalSectionGrabber&) = delete;
  virtual ~CCriticalSectionGrabber() { lock_->Unlock(); }

 private:
  // Borrowed, never owned: the lock must be non-null and outlive the grabber.
  CCSLock* lock_;
};
