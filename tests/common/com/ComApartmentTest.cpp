/*
 * Checks that ComApartment undoes only a COM entry that it made itself. Each case runs on a new
 * thread, because an apartment belongs to its thread and would otherwise carry over into the next
 * case. The worker enters COM as the caller would, creates a ComApartment in an inner scope and
 * probes the apartment during and after that scope; the test compares the results after the join.
 */
#include "com/ComApartment.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Zyr::ComApartment;

enum class Entered { None, Sta, Mta };

// Meant for Sta and Mta only; None would also come out as the multithreaded model, so the worker
// skips the call for it.
DWORD ModelOf(Entered entered) {
  return entered == Entered::Sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
}

// The thread's apartment as CoInitializeEx reveals it (the probe's own
// entry is undone when it succeeded).
Entered ProbeApartment() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr == S_OK) {
    CoUninitialize();
    return Entered::None;
  }
  if (hr == S_FALSE) {
    CoUninitialize();
    return Entered::Sta;
  }
  return hr == RPC_E_CHANGED_MODE ? Entered::Mta : Entered::None;
}

TEST(ComApartmentTest, LeavesComOnlyAfterItsOwnSuccessfulEntry) {
  struct Case {
    const char* name;
    Entered callerHolds;
    DWORD requested;
    HRESULT expectedResult;
    Entered whileAlive;
  };
  const Case cases[] = {
      {"no apartment, enter MTA", Entered::None, COINIT_MULTITHREADED, S_OK, Entered::Mta},
      {"no apartment, enter STA", Entered::None, COINIT_APARTMENTTHREADED, S_OK, Entered::Sta},
      {"MTA caller, enter MTA", Entered::Mta, COINIT_MULTITHREADED, S_FALSE, Entered::Mta},
      {"STA caller, enter STA", Entered::Sta, COINIT_APARTMENTTHREADED, S_FALSE, Entered::Sta},
      // The caller's single-threaded apartment must survive an MTA request.
      {"STA caller, enter MTA", Entered::Sta, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, Entered::Sta},
      {"MTA caller, enter STA", Entered::Mta, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, Entered::Mta},
  };
  for (const Case& c : cases) {
    HRESULT result = E_UNEXPECTED;
    bool usable = false;
    Entered during = Entered::None;
    Entered after = Entered::None;
    std::thread worker([&] {
      const bool callerEntered = c.callerHolds != Entered::None;
      if (callerEntered) {
        // A failed assertion leaves only the lambda. The checks after the join still run and fail
        // on the initial E_UNEXPECTED.
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, ModelOf(c.callerHolds)));
      }
      {
        ComApartment com(c.requested);
        result = com.Result();
        usable = com.Usable();
        during = ProbeApartment();
      }
      after = ProbeApartment();
      if (callerEntered) CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(c.expectedResult, result) << c.name;
    // Usable even after RPC_E_CHANGED_MODE: COM is already running on the thread, just in the
    // other model.
    EXPECT_TRUE(usable) << c.name;
    EXPECT_EQ(c.whileAlive, during) << c.name;
    EXPECT_EQ(c.callerHolds, after) << c.name;
  }
}

}  // namespace
