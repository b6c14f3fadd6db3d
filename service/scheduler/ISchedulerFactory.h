#pragma once
// ISchedulerFactory: builds the scheduler's working objects from the
// configuration: the state, one task per valid record and the three
// handlers; at a task update it also moves the store's records in and
// deletes the keys of records that can never run.

#include <windows.h>

#include <memory>
#include <vector>

#include "scheduler/ISchedulerConfig.h"
#include "scheduler/IScheduleHandler.h"
#include "scheduler/IScheduleTask.h"
#include "scheduler/ISchedulerState.h"

class ISchedulerFactory {
 public:
  virtual int SetConfig(std::shared_ptr<ISchedulerConfig> config) = 0;
  virtual int CreateTasks(std::vector<std::shared_ptr<IScheduleTask>>& tasks) = 0;
  virtual int CreateState(std::shared_ptr<ISchedulerState>& state) = 0;
  // Type 2 post-OOBE, 3 periodic, 4 reboot; 50 for any other.
  virtual int CreateHandler(int type, std::shared_ptr<IScheduleHandler>& handler) = 0;
  virtual int ReloadTasks(std::vector<std::shared_ptr<IScheduleTask>>& tasks) = 0;
  virtual void DeleteInvalidTask() = 0;
  virtual ~ISchedulerFactory() = default;
};
