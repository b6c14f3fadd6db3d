/*
 * Claims a named mutex and keeps its handle only when the name did not exist before.
 */
#include "ZYRCBSingleInstance.h"

#include "JobsConstants.h"
#include "log/Log.h"

CZYRCBSingleInstance::CZYRCBSingleInstance() : mutexName_(Jobs::kSingleInstanceMutexName) {}

CZYRCBSingleInstance::CZYRCBSingleInstance(const std::wstring& mutexName) : mutexName_(mutexName) {}

bool CZYRCBSingleInstance::CreateInstance() {
  Halden::UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, mutexName_.c_str()));
  // Read before any other call can overwrite it: a valid handle alone does not show that the mutex
  // is new.
  const DWORD error = ::GetLastError();
  if (!mutex) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextMutexFailed, static_cast<int>(error));
    return false;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextAnotherInstance);
    return false;
  }
  mutex_ = std::move(mutex);
  return true;
}
