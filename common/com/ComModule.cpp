/*
 * Counts the locks that keep this module loaded, and finds the module's own handle and file path
 * from the address of one of its functions.
 */
#include "com/ComModule.h"

#include <vector>

namespace Zyr {

ComModule& ComModule::Instance() {
  static ComModule module;
  return module;
}

LONG ComModule::Lock() noexcept { return ::InterlockedIncrement(&lockCount_); }

LONG ComModule::Unlock() noexcept { return ::InterlockedDecrement(&lockCount_); }

LONG ComModule::LockCount() const noexcept {
  // Exchanging 0 for 0 never changes the count, so this is an atomic read.
  return ::InterlockedCompareExchange(const_cast<volatile LONG*>(&lockCount_), 0, 0);
}

HRESULT ComModule::CanUnloadNow() const noexcept { return LockCount() == 0 ? S_OK : S_FALSE; }

HMODULE ComModule::Handle() const noexcept {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ComModule::Instance), &module);
  return module;
}

std::wstring ComModule::Path() const {
  const HMODULE module = Handle();
  if (module == nullptr) return std::wstring();
  // A module path may be longer than MAX_PATH; grow until the name fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<wchar_t> buffer(size);
    const DWORD length = ::GetModuleFileNameW(module, buffer.data(), size);
    if (length == 0) return std::wstring();
    // A name that was cut off returns size itself, so only a smaller length is a whole path: 300
    // characters fail at 260 and fit at 520.
    if (length < size) return std::wstring(buffer.data(), length);
  }
  return std::wstring();
}

}  // namespace Zyr
