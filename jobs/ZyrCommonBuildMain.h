#pragma once
// The run of ZyrCommonBuild: the single-instance guard, the job of the command
// line, one ProcessJob. Always 0: job results reach only the log.

#include <memory>
#include <string>

#include "ICBJobs.h"

int ZyrCommonBuildMain(const wchar_t* commandLine);

// The same run with the job of the command line made by getJob (the job
// factory's in the program). An exception from making or running the job is
// logged at level 5 and ends the run as a failed job does.
using JobGetter = std::shared_ptr<ICBJobs> (*)(const std::wstring& commandLine);
int ZyrCommonBuildMain(const wchar_t* commandLine, JobGetter getJob);
