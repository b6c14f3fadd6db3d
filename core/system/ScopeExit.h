#pragma once
// Runs a clean-up at scope end, for the few that are not handles
// (reverting a privilege, leaving COM after a successful entry).

#include <utility>

namespace Halden {

template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (active_) f_();
  }
  void Dismiss() noexcept { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

template <typename F>
ScopeExit<F> MakeScopeExit(F f) noexcept {
  return ScopeExit<F>(std::move(f));
}

}  // namespace Halden
