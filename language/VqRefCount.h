#pragma once
// CVqRefCount: a reference-counted object that deletes itself when its last
// reference is released. The creator holds the first reference.

#include <windows.h>

class CVqRefCount {
 public:
  CVqRefCount() noexcept = default;
  CVqRefCount(const CVqRefCount&) = delete;
  CVqRefCount& operator=(const CVqRefCount&) = delete;
  virtual ~CVqRefCount() = default;

  LONG AddRef() noexcept { return ::InterlockedIncrement(&refCount_); }
  LONG Release() noexcept {
    const LONG count = ::InterlockedDecrement(&refCount_);
    if (count == 0) delete this;
    return count;
  }

 private:
  volatile LONG refCount_ = 1;
};
