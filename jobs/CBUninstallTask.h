#pragma once
// CBUninstallTask: the job of "/context=5". Removes the framework through the
// maker's installer; when the installer cannot be started, the hourly
// "ZyrUninstall" task brings this job back to try again.

#include "ICBJobs.h"

class CBUninstallTask : public ICBJobs {
 public:
  // Does not return when the installer was started (the process ends with
  // exit code 0); otherwise the start error.
  int ProcessJob() override;
};
