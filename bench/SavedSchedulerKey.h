#pragma once
// The machine's SCHEDULER key tree, copied aside under a scratch key for a
// benchmark run and put back after it.

#include <windows.h>

#include <string>

#include "system/UniqueHandle.h"

namespace ZyrBench {

class SavedSchedulerKey {
 public:
  explicit SavedSchedulerKey(const std::wstring& asidePath);
  ~SavedSchedulerKey();
  SavedSchedulerKey(const SavedSchedulerKey&) = delete;
  SavedSchedulerKey& operator=(const SavedSchedulerKey&) = delete;

  bool Ready() const { return !existed_ || saved_; }
  // Every task record and scheduler value goes.
  static void Clear();

 private:
  std::wstring asidePath_;
  Halden::UniqueRegKey aside_;
  bool existed_ = false;
  bool saved_ = false;
};

}  // namespace ZyrBench
