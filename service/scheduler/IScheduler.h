#pragma once
// IScheduler: the service's task scheduler as its app drives it: Init (load
// and count this service start), Reload (load again after connected
// standby), Start and Stop of the scheduler thread, ResetTasks.

#include <windows.h>

#include <memory>

#include "scheduler/ISchedulerFactory.h"

class IScheduler {
 public:
  virtual int Init(std::shared_ptr<ISchedulerFactory> factory) = 0;
  virtual int Reload(std::shared_ptr<ISchedulerFactory> factory) = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int ResetTasks() = 0;
  virtual ~IScheduler() = default;
};
