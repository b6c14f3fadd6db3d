#pragma once
// Owners of COM references and BSTRs for this library, on the one handle
// template of the core library.

#include <oleauto.h>
#include <windows.h>

#include "UniqueHandle.h"

namespace ZyrThird {

template <typename T>
struct ComInterfaceTraits {
  using pointer = T*;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer p) noexcept { p->Release(); }
};
template <typename T>
using UniqueComPtr = Halden::UniqueHandleT<ComInterfaceTraits<T>>;

struct BstrTraits {
  using pointer = BSTR;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer p) noexcept { ::SysFreeString(p); }
};
using UniqueBstr = Halden::UniqueHandleT<BstrTraits>;

}  // namespace ZyrThird
