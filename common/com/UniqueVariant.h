#pragma once
// Owner of one VARIANT: cleared with VariantClear (which frees a BSTR,
// releases an interface and destroys a SAFEARRAY it holds).

#include <windows.h>
#include <oleauto.h>

#include <cstring>

namespace Zyr {

class UniqueVariant {
 public:
  UniqueVariant() noexcept { ::VariantInit(&value_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  UniqueVariant(UniqueVariant&& other) noexcept {
    ::VariantInit(&value_);
    Attach(other.Detach());
  }
  UniqueVariant& operator=(UniqueVariant&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ~UniqueVariant() { Reset(); }

  VARIANT* Get() noexcept { return &value_; }
  const VARIANT* Get() const noexcept { return &value_; }
  const VARIANT& operator*() const noexcept { return value_; }
  const VARIANT* operator->() const noexcept { return &value_; }
  VARTYPE Type() const noexcept { return V_VT(&value_); }

  void Reset() noexcept {
    ::VariantClear(&value_);
    ::VariantInit(&value_);
  }
  // Takes over what value holds (bitwise, no copy).
  void Attach(const VARIANT& value) noexcept {
    Reset();
    std::memcpy(&value_, &value, sizeof(VARIANT));
  }
  // Hands over what is held; this becomes VT_EMPTY.
  VARIANT Detach() noexcept {
    VARIANT result;
    std::memcpy(&result, &value_, sizeof(VARIANT));
    ::VariantInit(&value_);
    return result;
  }
  // For out-parameters: clears what is held and returns the slot.
  VARIANT* Put() noexcept {
    Reset();
    return &value_;
  }

  // A deep copy into *out (VariantCopy), which the caller must have
  // initialised; S_OK, E_POINTER or VariantCopy's error.
  HRESULT CopyTo(VARIANT* out) const noexcept {
    if (out == nullptr) return E_POINTER;
    return ::VariantCopy(out, const_cast<VARIANT*>(&value_));
  }

 private:
  VARIANT value_;
};

}  // namespace Zyr
