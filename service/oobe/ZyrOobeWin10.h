#pragma once
// CZyrOobeWin10: OOBE detection through kernel32's Windows 10 OOBE functions,
// looked up by name. When they are absent, or the registration of the wait is
// refused, it answers through a fallback detector (the ImageState detector by
// default), so a caller is never left waiting for a callback that cannot come.

#include <atomic>
#include <memory>

#include "oobe/IZyrOobeInterface.h"
#include "system/UniqueHandle.h"

typedef VOID(CALLBACK* ZyrOobeCompletedCallback)(PVOID context);
typedef BOOL(WINAPI* PfnRegisterWaitUntilOOBECompleted)(ZyrOobeCompletedCallback callback, PVOID context,
                                                        PVOID* waitHandle);
typedef BOOL(WINAPI* PfnOOBEComplete)(PBOOL isComplete);
typedef BOOL(WINAPI* PfnUnregisterWaitUntilOOBECompleted)(PVOID waitHandle);

// The three kernel32 functions; a null member is a missing function.
struct ZyrOobeWin10Functions {
  PfnRegisterWaitUntilOOBECompleted registerWait = nullptr;
  PfnOOBEComplete oobeComplete = nullptr;
  PfnUnregisterWaitUntilOOBECompleted unregisterWait = nullptr;
};

VOID CALLBACK OSCallbackOOBEWin10Complete(PVOID context);

class CZyrOobeWin10 : public IZyrOobeInterface {
 public:
  // kernel32's functions, the ImageState detector as fallback.
  CZyrOobeWin10();
  // Given functions instead of kernel32's and the given fallback (may be null).
  CZyrOobeWin10(const ZyrOobeWin10Functions& functions, std::unique_ptr<IZyrOobeInterface> fallback);
  ~CZyrOobeWin10() override;

  DWORD Start(HANDLE* event) override;
  DWORD Stop() override;
  BOOL IsOobeComplete() override;

  // True once the fallback detector answers instead of kernel32.
  bool UsesFallback() const { return useFallback_; }

 protected:
  friend VOID CALLBACK OSCallbackOOBEWin10Complete(PVOID context);
  virtual void onCallback();
  virtual void loadKernel32();
  virtual void unloadKernel32();
  virtual DWORD registerOobe();
  virtual DWORD isOobeComplete(BOOL* flag);
  virtual DWORD signalOobeComplete();
  virtual DWORD unregisterOobe();

 private:
  void chooseFallbackWhenFunctionsMissing();

  Halden::UniqueModule kernel32_;
  // Written under the lock; taken (and cleared) by unregisterOobe without it.
  PVOID volatile waitHandle_ = nullptr;
  // The registered wait has called back; the wait is spent.
  std::atomic<bool> callbackCame_{false};
  HANDLE notifyEvent_ = nullptr;
  Halden::UniqueHandle lock_;
  ZyrOobeWin10Functions functions_;
  std::unique_ptr<IZyrOobeInterface> fallback_;
  bool useFallback_ = false;
};
