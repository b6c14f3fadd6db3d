#include "ZyrCommonBuildMain.h"

#include <exception>
#include <memory>
#include <string>

#include "JobFactory.h"
#include "JobsConstants.h"
#include "log/Log.h"
#include "ZYRCBSingleInstance.h"

namespace {

// The job of the command line, run once. Released before the guard gives the
// mutex up.
void RunJob(const wchar_t* commandLine, JobGetter getJob) {
  const std::wstring text = commandLine != nullptr ? commandLine : L"";
  std::shared_ptr<ICBJobs> job = getJob(text);
  if (!job) return;
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextProcessingJob, text.c_str());
  job->ProcessJob();
}

}  // namespace

int ZyrCommonBuildMain(const wchar_t* commandLine) { return ZyrCommonBuildMain(commandLine, CJobFactory::GetJobObject); }

int ZyrCommonBuildMain(const wchar_t* commandLine, JobGetter getJob) {
  ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextStarting);
  CZYRCBSingleInstance instance;
  if (!instance.CreateInstance()) return 0;

  // No exception may end the program unlogged (through std::terminate): the
  // job ends as a failed one, and the guard still releases the mutex.
  try {
    RunJob(commandLine, getJob);
  } catch (const std::exception& failure) {
    ZYR_LOGF1(LOG_LEVEL_CRITICAL, Jobs::kTextJobException, failure.what());
  } catch (...) {
    ZYR_LOGF1(LOG_LEVEL_CRITICAL, Jobs::kTextJobException, "unknown");
  }
  return 0;
}
