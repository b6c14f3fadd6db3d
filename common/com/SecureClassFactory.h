#pragma once
// The class object of the framework's in-process servers: it creates objects
// only for callers whose code lies in a trusted module of this process.
//
//   Lodestar::CSecureClassFactory<CVqSecureClassFactory> g_factory(&CX::CreateInstance);
//
// It answers IUnknown and IVqClassFactory only; the standard class-factory
// interface is not offered, so CoCreateInstance of its class fails. The
// object is made once per class and cached for the life of the module: the
// module's own reference does not lock the module, every further reference
// does (a client holding the class object keeps the module loaded).
//
// The check policy is a template parameter: CVqSecureClassFactory checks the
// caller's module file (VqValidateAddress); a test may give another policy.

#include <windows.h>
#include <unknwn.h>

#include "com/ComModule.h"
#include "com/VqClassFactory.h"
#include "com/VqValidateAddress.h"
#include "com/ComConstants.h"

// The caller check of the framework's servers.
struct CVqSecureClassFactory {
  static int ValidateCaller(const void* returnAddress) { return VqValidateAddress(returnAddress); }
};

namespace Lodestar {

// Makes one object of the class (no outer object here) and answers iid.
using SecureCreatorFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

template <typename Policy>
class CSecureClassFactory final : public IVqClassFactory, public IVqClassFactory_PreComponentization {
 public:
  explicit CSecureClassFactory(SecureCreatorFn creator) noexcept : creator_(creator) {
    ::InitializeCriticalSection(&lock_);
  }
  ~CSecureClassFactory() { ::DeleteCriticalSection(&lock_); }
  CSecureClassFactory(const CSecureClassFactory&) = delete;
  CSecureClassFactory& operator=(const CSecureClassFactory&) = delete;

  // For ComClassEntry::getClassObject over a cached instance.
  HRESULT GetClassObject(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return QueryInterface(iid, out);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Zyr::IID_IVqClassFactory)) {
      *out = static_cast<IVqClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override {
    ::EnterCriticalSection(&lock_);
    const LONG count = ++references_;
    if (count == 2) Zyr::ComModule::Instance().Lock();
    ::LeaveCriticalSection(&lock_);
    return static_cast<ULONG>(count);
  }
  // The module's own reference is never released through here: the object
  // lives as long as the module.
  ULONG STDMETHODCALLTYPE Release() override {
    ::EnterCriticalSection(&lock_);
    LONG count = references_;
    if (count > 1) {
      count = --references_;
      if (count == 1) Zyr::ComModule::Instance().Unlock();
    }
    ::LeaveCriticalSection(&lock_);
    return static_cast<ULONG>(count);
  }

  // Through either interface. The return address is the instruction in the
  // caller's code after its call, so the function must stay a real call.
  __attribute__((noinline)) HRESULT STDMETHODCALLTYPE CreateInstance(REFIID iid, void** out) override {
    const void* caller = __builtin_return_address(0);
    if (Policy::ValidateCaller(caller) != 0) return E_ACCESSDENIED;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return creator_(nullptr, iid, out);
  }

  LONG References() const noexcept { return references_; }

 private:
  SecureCreatorFn creator_;
  CRITICAL_SECTION lock_;
  LONG references_ = 1;
};

}  // namespace Lodestar
