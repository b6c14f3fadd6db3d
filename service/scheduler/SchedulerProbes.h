#pragma once
// The platform facts the scheduler decides on besides the full-screen test:
// the power source, the processor load and the time since Windows started.
// System() binds the real probes; tests feed conditions a test machine cannot
// produce.

#include <windows.h>

#include <functional>

struct SchedulerProbes {
  std::function<bool()> isOnBattery;
  // 0 with the percentage, or the probe's error (the percentage is then
  // not used).
  std::function<int(int& percent)> cpuUsagePercent;
  // Milliseconds since Windows started.
  std::function<ULONGLONG()> tickCount;

  static SchedulerProbes System();
};
