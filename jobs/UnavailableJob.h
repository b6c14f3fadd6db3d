#pragma once
// CUnavailableJob: stands for a job that this build does not carry. Running it
// logs that the job is not available and does nothing else.

#include <string>

#include "ICBJobs.h"

class CUnavailableJob : public ICBJobs {
 public:
  explicit CUnavailableJob(const std::wstring& jobName);
  // ERROR_NOT_SUPPORTED.
  int ProcessJob() override;

 private:
  std::wstring jobName_;
};
