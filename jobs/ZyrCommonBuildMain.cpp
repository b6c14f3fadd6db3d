#include "ZyrCommonBuildMain.h"

#include <memory>
#include <string>

#include "JobFactory.h"
#include "JobsConstants.h"
#include "log/Log.h"
#include "ZYRCBSingleInstance.h"

int ZyrCommonBuildMain(const wchar_t* commandLine) {
  ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextStarting);
  CZYRCBSingleInstance instance;
  if (!instance.CreateInstance()) return 0;

  const std::wstring text = commandLine != nullptr ? commandLine : L"";
  std::shared_ptr<ICBJobs> job = CJobFactory::GetJobObject(text);
  if (job) {
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextProcessingJob, text.c_str());
    job->ProcessJob();
  }
  // The job goes before the guard gives the mutex up.
  job.reset();
  return 0;
}
