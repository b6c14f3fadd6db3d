#pragma once
// CScheduler: the scheduler thread "ZYRScheduler" (multithreaded COM
// apartment). It sleeps on, in this priority, its exit event, a waitable
// timer and the all-user task-update event. Each timer expiry runs one pass
// over the post-OOBE, reboot and periodic phases and arms the timer for the
// next due task (365 days at most); each task update moves the store's
// records in, rebuilds the task list and brings the next pass to within a
// second (never later than the one already armed).
//
// The module thread calls Init, Reload, Start and Stop (through the app);
// everything else runs on the scheduler thread. The scheduler mutex
// serialises Start, every load and each reaction of the thread. Own it
// through a std::shared_ptr: its thread keeps it alive while it runs, so Stop
// may return before a busy thread has ended (CThread), and Start after Stop
// runs the thread again; Reload after Stop first waits for that thread.

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "scheduler/IScheduleHandler.h"
#include "scheduler/IScheduleTask.h"
#include "scheduler/IScheduler.h"
#include "scheduler/ISchedulerFactory.h"
#include "scheduler/ISchedulerState.h"
#include "scheduler/SchedulerConstants.h"
#include "sync/SingleEventForAllUser.h"
#include "sync/Thread.h"
#include "system/UniqueHandle.h"

class CScheduler : public IScheduler, public CThread {
 public:
  // The task-update event SchedulerNotifyEvent.
  CScheduler();
  // Another task-update event of the same kind (tests use their own names).
  explicit CScheduler(const std::wstring& notifyEventName);
  ~CScheduler() override;

  int Init(std::shared_ptr<ISchedulerFactory> factory) override;
  int Reload(std::shared_ptr<ISchedulerFactory> factory) override;
  int Start() override;
  int Stop() override;
  int ResetTasks() override;

  // The exit event, for waits made on the scheduler's behalf.
  HANDLE ExitEvent() const { return exitEvent_.Get(); }

 protected:
  virtual int loadObjects(std::shared_ptr<ISchedulerFactory> factory);
  virtual int onThreadStart();
  virtual void onTimerEvent();
  virtual LONGLONG nextWakeup();
  virtual int onPostOobeTask();
  virtual int onPeriodicTask();
  virtual int onRebootTask();
  virtual int onTaskUpdate();
  virtual int unload();
  virtual void refreshEnvironment();
  virtual void armFirstTimer();
  virtual void initTimerObject(LONGLONG seconds);
  virtual void closeTimer();
  virtual void cancelTimer();
  // Arms the timer with a relative due time (100-ns units, negative).
  virtual bool setTimer(const LARGE_INTEGER& due);

  void ThreadProc() override;
  void TriggerThreadProcExit() override;

  // How long the thread sleeps while its timer could not be armed: a pass
  // then runs at least this often and arms it again.
  DWORD unarmedTimerWaitMs_ = Zyr::Scheduler::kUnarmedTimerWaitMs;

 private:
  // A pass that ended before its end: a stop leaves the timer alone (the
  // thread sees the exit event next); anything else arms the next attempt,
  // since a signalled manual-reset timer would wake the thread at once, again
  // and again.
  void endPassEarly();
  bool stopRequested() const;
  // After a task update: a pass one second from now, or the one already
  // armed when that comes sooner.
  void armUpdatePass();

  Halden::UniqueHandle exitEvent_;
  DWORD exitEventError_ = 0;
  // Set by a stop, cleared by the next start.
  std::atomic<bool> exitRequested_{false};
  bool rebootDone_ = false;
  bool postOobeDone_ = false;
  Halden::UniqueHandle timer_;
  // Whether the timer is armed, and when it comes due (GetTickCount64).
  bool timerArmed_ = false;
  ULONGLONG timerDueTick_ = 0;
  // Counts the loads: a thread unloads at its end only the load it ran over.
  unsigned loadGeneration_ = 0;
  CSingleEventForAllUser notifyEvent_;
  Halden::UniqueHandle mutex_;
  std::vector<std::shared_ptr<IScheduleTask>> tasks_;
  std::shared_ptr<ISchedulerState> state_;
  std::shared_ptr<ISchedulerFactory> factory_;
  std::shared_ptr<IScheduleHandler> rebootHandler_;
  std::shared_ptr<IScheduleHandler> periodicHandler_;
  std::shared_ptr<IScheduleHandler> postOobeHandler_;
};
