#pragma once
// CScheduleHandlerBase: what the three handlers share: the own task list (the
// tasks of the handler's Type, in list order), the state, the smallest time
// to a next run and the phase wait on the scheduler's exit event.

#include <windows.h>

#include <memory>
#include <vector>

#include "scheduler/IScheduleHandler.h"

class CScheduleHandlerBase : public IScheduleHandler {
 public:
  int Init(const std::vector<std::shared_ptr<IScheduleTask>>& tasks, std::shared_ptr<ISchedulerState> state) override;
  bool HasTasks() override;
  int NextDue(LONGLONG& seconds) override;
  int WantToWait(HANDLE exitEvent) override;
  int SettingsUnion(DWORD& settings) override;
  int Maintenance() override;

 protected:
  explicit CScheduleHandlerBase(int type);

  // Wait seconds: the setting, or the minimum wait when it is 0 or less or
  // below the minimum.
  int waitSeconds(const wchar_t* settingName) const;
  // Waits on the exit event; 0 when the time ran out, else 1115 (logged with
  // the given texts, which take the seconds and the wait's result).
  int phaseWait(HANDLE exitEvent, int seconds, const wchar_t* startText, const wchar_t* abortedText,
                const wchar_t* completedText);
  bool hasTaskOfType() const;

  const int type_;
  int minimumWaitSec_ = 0;
  std::vector<std::shared_ptr<IScheduleTask>> tasks_;
  std::shared_ptr<ISchedulerState> state_;
};
