#pragma once
// Enters a COM apartment on the calling thread for the life of the object,
// and leaves it only when this object's own entry succeeded (S_OK, or
// S_FALSE for a thread already in that kind of apartment). A thread already
// in the other kind of apartment (RPC_E_CHANGED_MODE) keeps it and works in
// it: leaving then would tear down the caller's own COM entry.
//
//   Zyr::ComApartment com(COINIT_MULTITHREADED);
//   if (!com.Usable()) return ...;

#include <objbase.h>

namespace Zyr {

class ComApartment {
 public:
  explicit ComApartment(DWORD model) noexcept : result_(::CoInitializeEx(nullptr, model)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }

  // The result of CoInitializeEx.
  HRESULT Result() const noexcept { return result_; }
  // COM can be used on this thread: entered here, or already entered in
  // another model by the caller.
  bool Usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

}  // namespace Zyr
