#pragma once
// The COM side of one module (a server DLL, or the program that links this
// library): its lock count and its own file. The common library is linked
// into each deliverable separately, so every module has its own instance.
//
// Every live object and every class object of the module holds a lock
// (through LockHolder), and IClassFactory::LockServer adds one; the module
// may be unloaded only when the count is 0.

#include <windows.h>

#include <string>

namespace Zyr {

class ComModule {
 public:
  static ComModule& Instance();

  // The count after the change.
  LONG Lock() noexcept;
  LONG Unlock() noexcept;
  LONG LockCount() const noexcept;

  // S_OK when nothing holds the module, else S_FALSE (DllCanUnloadNow).
  HRESULT CanUnloadNow() const noexcept;

  // The module that contains this code, and its full path ("" when the
  // name cannot be read).
  HMODULE Handle() const noexcept;
  std::wstring Path() const;

  // Holds one lock for its own lifetime; make it a member of every object.
  class LockHolder {
   public:
    LockHolder() noexcept { ComModule::Instance().Lock(); }
    LockHolder(const LockHolder&) noexcept : LockHolder() {}
    LockHolder& operator=(const LockHolder&) noexcept { return *this; }
    ~LockHolder() { ComModule::Instance().Unlock(); }
  };

 private:
  ComModule() = default;
  volatile LONG lockCount_ = 0;
};

}  // namespace Zyr
