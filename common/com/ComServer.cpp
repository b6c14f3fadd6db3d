/*
 * Carries out the exports of a COM server DLL over its class table: hands out class objects,
 * answers whether the module may be unloaded, and registers or removes the classes and the type
 * library. Registration and removal both read one process-wide scope flag, so Install sets it
 * before calling either. ComModule supplies the lock count and the module path, and
 * ComRegistration does the registry work.
 */
#include "com/ComServer.h"

#include <objbase.h>

#include <string>

#include "com/ComModule.h"
#include "com/TypeInfoCache.h"
#include "com/ComConstants.h"

namespace Zyr {
namespace {

volatile LONG g_perUserRegistration = 0;

// Registration texts do not depend on the user's locale.
class SystemThreadLocale {
 public:
  // The destructor puts the saved locale back, so the early returns in RegisterServer restore it
  // too.
  SystemThreadLocale() noexcept : saved_(::GetThreadLocale()) { ::SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  SystemThreadLocale(const SystemThreadLocale&) = delete;
  SystemThreadLocale& operator=(const SystemThreadLocale&) = delete;
  ~SystemThreadLocale() { ::SetThreadLocale(saved_); }

 private:
  LCID saved_;
};

}  // namespace

RegistrationScope ComServer::Scope() {
  // An atomic read that leaves the flag as it is. Install only ever sets it to 1, so the user
  // scope, once chosen, stays.
  return ::InterlockedCompareExchange(&g_perUserRegistration, 0, 0) != 0 ? RegistrationScope::User
                                                                          : RegistrationScope::Machine;
}

HRESULT ComServer::GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (size_t i = 0; i < count_; ++i) {
    if (IsEqualCLSID(clsid, *classes_[i].registration.clsid)) return classes_[i].getClassObject(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServer::CanUnloadNow() const {
  const HRESULT hr = ComModule::Instance().CanUnloadNow();
  // The module may be freed after this answer: let go of oleaut32's objects.
  if (hr == S_OK) TypeInfoCache::Clear();
  return hr;
}

HRESULT ComServer::RegisterServer() const {
  SystemThreadLocale locale;
  const RegistrationScope scope = Scope();
  const std::wstring path = ComModule::Instance().Path();
  if (path.empty()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  for (size_t i = 0; i < count_; ++i) {
    const HRESULT hr = ComRegistration::RegisterClassKeys(classes_[i].registration, path.c_str(), scope);
    if (FAILED(hr)) return hr;
  }
  if (!hasTypeLibrary_) return S_OK;
  return ComRegistration::RegisterTypeLibrary(path.c_str(), scope);
}

HRESULT ComServer::UnregisterServer() const {
  SystemThreadLocale locale;
  const RegistrationScope scope = Scope();
  HRESULT first = S_OK;
  for (size_t i = 0; i < count_; ++i) {
    const HRESULT hr = ComRegistration::UnregisterClassKeys(classes_[i].registration, scope);
    // A later result replaces only a success, so the first failure is kept.
    if (SUCCEEDED(first)) first = hr;
  }
  if (!hasTypeLibrary_) return first;
  // Class keys are removed by identifier alone; only the type library needs the file's path.
  const std::wstring path = ComModule::Instance().Path();
  const HRESULT hr = path.empty() ? HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
                                  : ComRegistration::UnregisterTypeLibrary(path.c_str(), scope);
  return SUCCEEDED(first) ? hr : first;
}

HRESULT ComServer::Install(BOOL install, const wchar_t* commandLine) const {
  if (commandLine != nullptr && _wcsicmp(commandLine, kPerUserInstallCommand) == 0) {
    ::InterlockedExchange(&g_perUserRegistration, 1);
  }
  if (!install) return UnregisterServer();
  const HRESULT hr = RegisterServer();
  // The result of the undo is dropped so that the caller sees why registration failed. Classes
  // that were not reached do no harm here, as missing keys count as removed.
  if (FAILED(hr)) UnregisterServer();
  return hr;
}

}  // namespace Zyr
