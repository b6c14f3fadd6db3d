/*
 * Turns the task records of one shared configuration into task objects, and makes the state and
 * the per-type handlers that go with them. SetConfig has to come first: without a configuration
 * the calls that read records or build a state return ERROR_INVALID_STATE, while CreateHandler
 * works from the type alone. A reload first moves new store records into the registry, then builds
 * the whole list again.
 */
#include "scheduler/SchedulerFactory.h"

#include <new>

#include "log/Log.h"
#include "scheduler/PeriodicTask.h"
#include "scheduler/PeriodicTaskHandler.h"
#include "scheduler/PostOobeTask.h"
#include "scheduler/PostOobeTaskHandler.h"
#include "scheduler/RebootTask.h"
#include "scheduler/RebootTaskHandler.h"
#include "scheduler/SchedulerConstants.h"
#include "scheduler/SchedulerState.h"
#include "tasks/TaskRecord.h"

using namespace Zyr::Scheduler;

CSchedulerFactory::CSchedulerFactory(SchedulerProbes probes) : probes_(std::move(probes)) {}

CSchedulerFactory::~CSchedulerFactory() = default;

int CSchedulerFactory::SetConfig(std::shared_ptr<ISchedulerConfig> config) {
  if (!config) return ERROR_INVALID_PARAMETER;
  config_ = std::move(config);
  return 0;
}

// The caller's pointer is replaced only once the new state exists, so a failed allocation leaves
// the old one in place.
int CSchedulerFactory::CreateState(std::shared_ptr<ISchedulerState>& state) {
  if (!config_) return ERROR_INVALID_STATE;
  std::shared_ptr<ISchedulerState> made;
  try {
    made = std::make_shared<CSchedulerState>(probes_);
  } catch (const std::bad_alloc&) {
    return ERROR_INTERNAL_ERROR;
  }
  state = made;
  return state->SetConfig(config_);
}

// The list is emptied before any check, so a caller never keeps old tasks after an error. One bad
// record does not fail the call: it is logged and skipped, and the result is still 0.
int CSchedulerFactory::CreateTasks(std::vector<std::shared_ptr<IScheduleTask>>& tasks) {
  tasks.clear();
  if (!config_) return ERROR_INVALID_STATE;
  std::vector<std::shared_ptr<ISchedulerTaskConfig>> records;
  if (config_->GetTasks(records) != 0) return ERROR_INTERNAL_ERROR;
  for (const auto& record : records) {
    if (!record) continue;
    // The result of GetType is not checked; a type still at TaskTypeInvalid ends in the default
    // branch and the record is skipped.
    int type = TaskTypeInvalid;
    record->GetType(type);
    std::wstring name;
    record->GetName(name);
    std::shared_ptr<IScheduleTask> task;
    switch (type) {
      case TaskTypePostOobe:
        task = std::make_shared<CPostOobeTask>();
        break;
      case TaskTypePeriodic:
        task = std::make_shared<CPeriodicTask>();
        break;
      case TaskTypeReboot:
        task = std::make_shared<CRebootTask>();
        break;
      default:
        ZYR_LOGF1(LOG_LEVEL_WARNING, L"INVALID TASK TYPE , ignore [%s]", name.c_str());
        // This continues the record loop, not the switch, so Init below is never reached with a
        // null task.
        continue;
    }
    if (task->Init(record) == 0) {
      tasks.push_back(task);
    } else {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"INVALID TASK- SKIPPING %s ", name.c_str());
    }
  }
  return 0;
}

// An unknown type gives kResultNotAvailable (50), and on any failure the caller's handler is left
// as it was.
int CSchedulerFactory::CreateHandler(int type, std::shared_ptr<IScheduleHandler>& handler) {
  std::shared_ptr<IScheduleHandler> made;
  try {
    switch (type) {
      case TaskTypePostOobe:
        made = std::make_shared<CPostOobeTaskHandler>(kMinimumPhaseWaitSec);
        break;
      case TaskTypeReboot:
        made = std::make_shared<CRebootTaskHandler>(kMinimumPhaseWaitSec, probes_.tickCount);
        break;
      case TaskTypePeriodic:
        made = std::make_shared<CPeriodicTaskHandler>();
        break;
      default:
        ZYR_LOGF1(LOG_LEVEL_ERROR, L"INVALID TASK TYPE handler creation failed Task:%d", type);
        return kResultNotAvailable;
    }
  } catch (const std::bad_alloc&) {
    return ERROR_INTERNAL_ERROR;
  }
  handler = made;
  return 0;
}

int CSchedulerFactory::ReloadTasks(std::vector<std::shared_ptr<IScheduleTask>>& tasks) {
  if (!config_) return ERROR_INVALID_STATE;
  // The result is ignored on purpose of loading: when the store cannot be read or a record cannot
  // be moved, the tasks already in the registry are still built.
  config_->SyncTaskConfig();
  return CreateTasks(tasks);
}

void CSchedulerFactory::DeleteInvalidTask() {
  if (!config_) return;
  std::vector<std::shared_ptr<ISchedulerTaskConfig>> records;
  config_->GetTasks(records);
  for (const auto& record : records) {
    if (!record) continue;
    std::wstring name;
    record->GetName(name);
    int type = TaskTypeInvalid;
    if (record->GetType(type) != 0) {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"INVALID TASK: no Type yet, kept [%s]", name.c_str());
      continue;
    }
    // Other unknown type values are kept here, although CreateTasks skips them as well.
    if (type != TaskTypeInvalid && type != TaskTypeDeleted) continue;
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"INVALID TASK: Getting Deleted [%s]", name.c_str());
    record->Delete();
  }
}
