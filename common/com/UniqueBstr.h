#pragma once
// Owner of one BSTR: frees it with SysFreeString. A BSTR carries its length,
// so copies are made by length and keep embedded null characters.

#include <windows.h>
#include <oleauto.h>

#include <cwchar>
#include <string>
#include <utility>

namespace Zyr {

class UniqueBstr {
 public:
  UniqueBstr() noexcept = default;
  // A copy of text (null stays null). Get() is null when memory ran out.
  explicit UniqueBstr(const wchar_t* text) : value_(text == nullptr ? nullptr : ::SysAllocString(text)) {}
  UniqueBstr(const wchar_t* text, size_t length)
      : value_(::SysAllocStringLen(text, static_cast<UINT>(length))) {}
  explicit UniqueBstr(const std::wstring& text) : UniqueBstr(text.data(), text.size()) {}
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  UniqueBstr(UniqueBstr&& other) noexcept : value_(other.Detach()) {}
  UniqueBstr& operator=(UniqueBstr&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ~UniqueBstr() { Reset(); }

  BSTR Get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != nullptr; }
  // Characters, embedded nulls included; 0 for a null BSTR.
  size_t Length() const noexcept { return ::SysStringLen(value_); }
  std::wstring ToString() const { return value_ == nullptr ? std::wstring() : std::wstring(value_, Length()); }

  void Reset() noexcept { ::SysFreeString(std::exchange(value_, nullptr)); }
  void Attach(BSTR value) noexcept { ::SysFreeString(std::exchange(value_, value)); }
  BSTR Detach() noexcept { return std::exchange(value_, nullptr); }
  // For out-parameters: frees what is held and returns the slot.
  BSTR* Put() noexcept {
    Reset();
    return &value_;
  }

  // A separate copy for an out-parameter: S_OK (a null BSTR copies as null),
  // E_POINTER, or E_OUTOFMEMORY with *out null.
  HRESULT CopyTo(BSTR* out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (value_ == nullptr) return S_OK;
    *out = ::SysAllocStringLen(value_, ::SysStringLen(value_));
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 private:
  BSTR value_ = nullptr;
};

}  // namespace Zyr
