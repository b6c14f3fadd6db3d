#pragma once
// ICBJobs: one job of ZyrCommonBuild. ProcessJob runs it once; its result is
// a Win32-style code for the log only.

class ICBJobs {
 public:
  virtual ~ICBJobs() = default;
  virtual int ProcessJob() = 0;
};
