#pragma once
// CSchedulerFactory: the scheduler factory (ISchedulerFactory) over one
// shared configuration. Used from the thread that loads the scheduler and
// from the scheduler thread; no lock.

#include <memory>

#include "scheduler/ISchedulerFactory.h"
#include "scheduler/SchedulerProbes.h"

class CSchedulerFactory : public ISchedulerFactory {
 public:
  // The probes go to every state and reboot handler it makes.
  explicit CSchedulerFactory(SchedulerProbes probes = SchedulerProbes::System());
  ~CSchedulerFactory() override;

  int SetConfig(std::shared_ptr<ISchedulerConfig> config) override;
  int CreateTasks(std::vector<std::shared_ptr<IScheduleTask>>& tasks) override;
  int CreateState(std::shared_ptr<ISchedulerState>& state) override;
  int CreateHandler(int type, std::shared_ptr<IScheduleHandler>& handler) override;
  int ReloadTasks(std::vector<std::shared_ptr<IScheduleTask>>& tasks) override;
  // Deletes the keys whose Type value is there and reads 0 or 1. A key without
  // a Type value is kept: another program may still be writing that record.
  void DeleteInvalidTask() override;

 private:
  SchedulerProbes probes_;
  std::shared_ptr<ISchedulerConfig> config_;
};
