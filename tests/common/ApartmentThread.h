#pragma once
// Runs a check on a thread of its own that has entered the given COM
// apartment, and waits for it.

#include <objbase.h>

#include <functional>
#include <thread>

namespace ZyrTest {

inline void RunInApartment(DWORD model, const std::function<void()>& check) {
  std::thread thread([&] {
    const HRESULT entered = CoInitializeEx(nullptr, model);
    check();
    if (SUCCEEDED(entered)) CoUninitialize();
  });
  thread.join();
}

}  // namespace ZyrTest
