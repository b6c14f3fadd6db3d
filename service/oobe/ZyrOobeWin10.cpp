#include "oobe/ZyrOobeWin10.h"

#include "system/LibraryLoading.h"
#include "log/Log.h"
#include "system/ScopeExit.h"
#include "oobe/OobeConstants.h"
#include "oobe/ZyrOobePreWin10.h"

using namespace Zyr::Service;

VOID CALLBACK OSCallbackOOBEWin10Complete(PVOID context) {
  if (context == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Windows10: Application object Invalid - cant post oobe complete event");
    return;
  }
  static_cast<CZyrOobeWin10*>(context)->onCallback();
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: Application object valid - posting signal to exit");
}

CZyrOobeWin10::CZyrOobeWin10()
    : lock_(CreateMutexW(nullptr, FALSE, nullptr)), fallback_(std::make_unique<CZyrOobePreWin10>()) {
  loadKernel32();
  chooseFallbackWhenFunctionsMissing();
}

CZyrOobeWin10::CZyrOobeWin10(const ZyrOobeWin10Functions& functions, std::unique_ptr<IZyrOobeInterface> fallback)
    : lock_(CreateMutexW(nullptr, FALSE, nullptr)), functions_(functions), fallback_(std::move(fallback)) {
  chooseFallbackWhenFunctionsMissing();
}

CZyrOobeWin10::~CZyrOobeWin10() {
  // A wait still registered would call back into a destroyed object. Not
  // under the lock: the unregister may wait for a callback that takes it.
  unregisterOobe();
  functions_ = ZyrOobeWin10Functions();
  kernel32_.Reset();
}

void CZyrOobeWin10::chooseFallbackWhenFunctionsMissing() {
  if (functions_.registerWait != nullptr && functions_.oobeComplete != nullptr && functions_.unregisterWait != nullptr)
    return;
  if (fallback_ != nullptr) useFallback_ = true;
}

void CZyrOobeWin10::loadKernel32() {
  kernel32_.Reset(Halden::LoadSystemLibrary(kOobeKernel32FileName));
  if (!kernel32_) ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: Error loading Kernel32.dll");
  HMODULE module = kernel32_.Get();
  if (module != nullptr) {
    functions_.registerWait = reinterpret_cast<PfnRegisterWaitUntilOOBECompleted>(
        reinterpret_cast<void*>(GetProcAddress(module, kRegisterWaitUntilOobeCompletedName)));
    functions_.oobeComplete =
        reinterpret_cast<PfnOOBEComplete>(reinterpret_cast<void*>(GetProcAddress(module, kOobeCompleteName)));
    functions_.unregisterWait = reinterpret_cast<PfnUnregisterWaitUntilOOBECompleted>(
        reinterpret_cast<void*>(GetProcAddress(module, kUnregisterWaitUntilOobeCompletedName)));
  }
  if (functions_.registerWait == nullptr || functions_.oobeComplete == nullptr || functions_.unregisterWait == nullptr)
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: Error during get proc address for OOBE Win10 functions");
}

void CZyrOobeWin10::unloadKernel32() {
  functions_ = ZyrOobeWin10Functions();
  kernel32_.Reset();
}

DWORD CZyrOobeWin10::Start(HANDLE* event) {
  if (event == nullptr || *event == nullptr) return ERROR_INVALID_PARAMETER;
  // A wait whose callback has come is spent; it is unregistered here, on the
  // caller's thread and outside the lock, before a new one is registered.
  if (callbackCame_.exchange(false)) unregisterOobe();
  WaitForSingleObject(lock_.Get(), INFINITE);
  auto release = Halden::MakeScopeExit([this] { ReleaseMutex(lock_.Get()); });

  if (useFallback_) return fallback_->Start(event);
  if (IsOobeComplete()) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: Machine already through oobe , no waiting required");
    SetEvent(*event);
    return ERROR_SUCCESS;
  }
  notifyEvent_ = *event;
  if (registerOobe() != ERROR_SUCCESS) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: Error when registering for callback");
    if (fallback_ == nullptr) return ERROR_FUNCTION_FAILED;
    // No callback will come: the ImageState detector answers from now on.
    useFallback_ = true;
    return fallback_->Start(event);
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: We are now waiting for the callback function");
  return ERROR_SUCCESS;
}

DWORD CZyrOobeWin10::Stop() {
  {
    WaitForSingleObject(lock_.Get(), INFINITE);
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: Process end oobe check");
    notifyEvent_ = nullptr;
    if (fallback_ != nullptr) fallback_->Stop();
    ReleaseMutex(lock_.Get());
  }
  // Outside the lock: the unregister may wait for a running callback, and
  // the callback takes the lock.
  callbackCame_ = false;
  unregisterOobe();
  return ERROR_SUCCESS;
}

BOOL CZyrOobeWin10::IsOobeComplete() {
  WaitForSingleObject(lock_.Get(), INFINITE);
  auto release = Halden::MakeScopeExit([this] { ReleaseMutex(lock_.Get()); });
  if (useFallback_) return fallback_->IsOobeComplete();
  BOOL flag = FALSE;
  isOobeComplete(&flag);
  return flag;
}

DWORD CZyrOobeWin10::registerOobe() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Register for Win10 callback - Start");
  if (functions_.registerWait == nullptr) return ERROR_INVALID_STATE;
  if (waitHandle_ == nullptr) {
    PVOID waitHandle = nullptr;
    BOOL registered = functions_.registerWait(OSCallbackOOBEWin10Complete, this, &waitHandle);
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"Windows10: pfnRegisterWaitUntilOOBECompleted return value: %d",
              static_cast<int>(registered));
    // A refused registration leaves nothing that could ever set the event.
    if (!registered) return ERROR_FUNCTION_FAILED;
    waitHandle_ = waitHandle;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Register for Win10 callback - Complete");
  return ERROR_SUCCESS;
}

DWORD CZyrOobeWin10::unregisterOobe() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"UnRegister Win10 callback - Start");
  if (functions_.unregisterWait == nullptr) return ERROR_INVALID_STATE;
  PVOID waitHandle = InterlockedExchangePointer(&waitHandle_, nullptr);
  if (waitHandle != nullptr) {
    BOOL unregistered = functions_.unregisterWait(waitHandle);
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"Windows10: pfnUnRegisterWaitUntilOOBECompleted return value: %d",
              static_cast<int>(unregistered));
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"UnRegister Win10 callback - End");
  return ERROR_SUCCESS;
}

DWORD CZyrOobeWin10::isOobeComplete(BOOL* flag) {
  if (functions_.oobeComplete == nullptr) return ERROR_INVALID_STATE;
  BOOL result = functions_.oobeComplete(flag);
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"Windows10: pfnOOBEComplete return value: %d", static_cast<int>(result));
  if (*flag) ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: Oobe is completed");
  return ERROR_SUCCESS;
}

DWORD CZyrOobeWin10::signalOobeComplete() {
  if (notifyEvent_ != nullptr) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10:  Setting event(oobe complete) for further processing ");
    SetEvent(notifyEvent_);
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Windows10: SignalOobeComplete - Success");
  return ERROR_SUCCESS;
}

void CZyrOobeWin10::onCallback() {
  WaitForSingleObject(lock_.Get(), INFINITE);
  signalOobeComplete();
  // The wait is not unregistered from inside its own callback (an unregister
  // may wait for this very callback to return): Stop or the next Start does
  // it on the caller's thread.
  callbackCame_ = true;
  ReleaseMutex(lock_.Get());
}
