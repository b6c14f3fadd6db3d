#pragma once
// Halden::internal::CRundownProtection: lets module-wide objects be destroyed
// at module exit while other threads (or later static destructors) may still
// call in. Callers Acquire before use and Release after; Close refuses new
// callers and waits, bounded, for the current ones to leave.

#include <windows.h>

#include <atomic>

namespace Halden {
namespace internal {

class CRundownProtection {
 public:
  constexpr CRundownProtection() = default;
  CRundownProtection(const CRundownProtection&) = delete;
  CRundownProtection& operator=(const CRundownProtection&) = delete;

  // False once closed: the caller must not touch the protected object.
  bool Acquire() noexcept {
    active_.fetch_add(1);
    if (closed_.load()) {
      active_.fetch_sub(1);
      return false;
    }
    return true;
  }
  void Release() noexcept { active_.fetch_sub(1); }

  // True when no caller is left, so the object may be destroyed. False after
  // the wait: a caller is stuck (at process exit its thread may have been
  // ended inside a call), and the object must be left alone.
  bool Close(DWORD timeoutMs) noexcept {
    closed_.store(true);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (active_.load() != 0) {
      if (GetTickCount64() >= deadline) return false;
      Sleep(1);
    }
    return true;
  }
  bool IsClosed() const noexcept { return closed_.load(); }

 private:
  std::atomic<long> active_{0};
  std::atomic<bool> closed_{false};
};

// Holds one Acquire for a scope.
class CRundownReference {
 public:
  explicit CRundownReference(CRundownProtection& rundown) noexcept
      : rundown_(rundown), acquired_(rundown.Acquire()) {}
  ~CRundownReference() {
    if (acquired_) rundown_.Release();
  }
  CRundownReference(const CRundownReference&) = delete;
  CRundownReference& operator=(const CRundownReference&) = delete;
  explicit operator bool() const noexcept { return acquired_; }

 private:
  CRundownProtection& rundown_;
  bool acquired_;
};

}  // namespace internal
}  // namespace Halden
