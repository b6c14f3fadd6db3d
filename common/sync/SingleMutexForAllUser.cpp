#include "sync/SingleMutexForAllUser.h"

#include "log/Log.h"
#include "sync/NotQuiteNullDacl.h"

CSingleMutexForAllUser::CSingleMutexForAllUser(const std::wstring& name) {
  mutex_.Reset(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  if (mutex_) return;
  mutex_.Reset(_createMutexForAllUser(name));
  if (mutex_) return;
  createError_ = GetLastError();
  ZYR_LOGF2(LOG_LEVEL_ERROR, L"Process: %d DBLock / _create : createMutexForAllUser failed, err :%d",
            static_cast<int>(GetCurrentProcessId()), static_cast<int>(createError_));
}

CSingleMutexForAllUser::~CSingleMutexForAllUser() = default;

HANDLE CSingleMutexForAllUser::_createMutexForAllUser(const std::wstring& name) {
  NotQuiteNullDacl dacl;
  if (!dacl.Create()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error creating Dacl: ");
    SetLastError(dacl.LastError());
    return nullptr;
  }
  // The kernel object keeps its own copy of the descriptor. Only the rights
  // to wait and release are asked for: when another process created the
  // mutex in the meantime, the existing object is opened with them, which
  // the access list allows (all access would be refused).
  return CreateMutexExW(dacl.Attributes(), name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
}

DWORD CSingleMutexForAllUser::lock(DWORD timeoutMs) {
  if (!mutex_) {
    ZYR_LOG(LOG_LEVEL_WARNING, L"Invalid Handle - NULL ");
    return ERROR_INVALID_HANDLE;
  }
  const DWORD wait = WaitForSingleObject(mutex_.Get(), timeoutMs);
  if (wait == WAIT_OBJECT_0) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  ZYR_LOGF2(LOG_LEVEL_ERROR, L"Process: %d failed to acquire lock, GetLastError = %d",
            static_cast<int>(GetCurrentProcessId()), static_cast<int>(error));
  // A previous owner ended while holding the mutex: this thread owns it now,
  // and the lock is held.
  if (wait == WAIT_ABANDONED) return ERROR_SUCCESS;
  if (wait == WAIT_TIMEOUT) return WAIT_TIMEOUT;
  return error != ERROR_SUCCESS ? error : ERROR_INTERNAL_ERROR;
}

bool CSingleMutexForAllUser::unlock() { return mutex_ && ReleaseMutex(mutex_.Get()); }
