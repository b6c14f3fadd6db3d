#include "sync/SingleMutexForAllUserGrab.h"

CSingleMutexForAllUserGrab::CSingleMutexForAllUserGrab(CSingleMutexForAllUser* mutex, DWORD timeoutMs)
    : mutex_(mutex), result_(mutex != nullptr ? mutex->lock(timeoutMs) : ERROR_INVALID_HANDLE) {}

CSingleMutexForAllUserGrab::~CSingleMutexForAllUserGrab() {
  // Only a count this grab took is given back.
  if (result_ == ERROR_SUCCESS) mutex_->unlock();
}
