#pragma once
// The markers the framework writes into the suite's settings: each goes
// under the suite's own key and under its "Allyhub" twin, in the 32-bit
// registry view. A failure of the first write is logged and does not stop
// the second; the result is the second write's.

class CVekState {
 public:
  CVekState() = delete;

  // "ZYR" = REG_SZ "1" under the query parameters.
  static int AddZyrIntoQueryparam();
  // "OOBEDone" = REG_DWORD 1 under the OEM keys.
  static int AddOobeDoneState();
  // "jeula" = REG_DWORD 1 under the OEM information keys.
  static int UpdateJEulaState();
};
