#pragma once
// CJobFactory: turns the program's command line "/context=N" into the job
// object of number N (2 suite download, 4 automatic download, 5 uninstall).

#include <memory>
#include <string>

#include "ICBJobs.h"

class CJobFactory {
 public:
  // The job of the command line, or empty when it names none (logged).
  static std::shared_ptr<ICBJobs> GetJobObject(const std::wstring& commandLine);

  // The job number of a command line: trimmed and lower-cased, split at every
  // "=" (empty pieces kept), "/context" followed by a number read like _wtoi;
  // 0 for anything else.
  static int GetContextId(const std::wstring& commandLine);

  // Makes the job of one number; the default makers are set per job number.
  using JobMaker = std::shared_ptr<ICBJobs> (*)();
  // The maker of a job number; null for a number that names no job.
  static JobMaker MakerFor(int contextId);
};
