#pragma once
// CThread: a named worker thread with a cooperative, bounded stop.
//
// A derived class supplies ThreadProc (the body) and TriggerThreadProcExit
// (makes the body return soon, as a rule by setting its exit event). The owner
// calls Stop, which asks the body to end and waits at most four times
// 2000 ms; a thread is never terminated from outside.
//
// Objects must be owned by a std::shared_ptr (std::make_shared): a running
// thread holds a reference to its own object, so the object outlives its
// thread even when the owner drops it after a Stop that timed out. The last
// reference may therefore be released on the worker thread itself.
//
// After the thread has ended, Start runs it again (a stopped scheduler is
// started again after connected standby). A derived class that is started
// again resets its own exit event before it calls Start.

#include <windows.h>

#include <memory>
#include <string>

#include "sync/CSLock.h"
#include "system/UniqueHandle.h"

class CThread : public std::enable_shared_from_this<CThread> {
 public:
  static constexpr DWORD kStopWaitMs = 2000;
  static constexpr int kStopWaitCount = 4;

  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  virtual ~CThread();

  // 0 when the thread was started or is still running; 5023 when the object
  // is not owned by a shared pointer; else the Win32 error of the start.
  DWORD Start(const std::wstring& name);
  std::wstring GetName() const;
  // Asks the body to end and waits for it; returns after the thread ended or
  // after four waits of 2000 ms, whichever comes first.
  void Stop();
  // Waits at most ms for the thread to end: true when no thread is known
  // (never started, or cleaned up) or it ended in time. On the thread itself
  // it answers false at once, since the wait could only time out.
  bool WaitForEnd(DWORD ms) const;
  // Closes the handle of the thread (the thread itself is not affected).
  void Cleanup();

  // Threads of CThread objects in this process that have not yet ended. A
  // thread counts until its body has returned and its last use of its own
  // object is over, so at 0 nothing of a worker can still run.
  static long RunningThreadCount();

 protected:
  // useCom: the thread runs its body in the multithreaded COM apartment.
  explicit CThread(bool useCom);

  virtual void ThreadProc() = 0;
  virtual void TriggerThreadProcExit() = 0;
  // Called on the new thread when it is to run in the multithreaded COM
  // apartment; a failure ends the thread before its body. Tests override it,
  // since COM does not refuse a fresh thread.
  virtual HRESULT EnterComApartment();

 private:
  enum class EndWait { kNoThread, kEnded, kTimedOut, kOwnThread, kFailed };

  static unsigned __stdcall ThreadFunction(void* argument);
  EndWait waitForThread(DWORD ms) const;

  std::wstring name_;
  Halden::UniqueHandle thread_;
  unsigned threadId_ = 0;
  const bool useCom_;
  mutable CCSLock lock_;
};
