/*
 * Logs the job name copied at construction, then returns a fixed error code.
 */
#include "UnavailableJob.h"

#include "JobsConstants.h"
#include "log/Log.h"

CUnavailableJob::CUnavailableJob(const std::wstring& jobName) : jobName_(jobName) {}

int CUnavailableJob::ProcessJob() {
  ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextJobNotAvailable, jobName_.c_str());
  return ERROR_NOT_SUPPORTED;
}
