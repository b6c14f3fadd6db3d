/*
 * Binds the three scheduler probes to the real power, processor load and tick count calls.
 */
#include "scheduler/SchedulerProbes.h"

#include "probes/SystemProbes.h"

SchedulerProbes SchedulerProbes::System() {
  SchedulerProbes probes;
  probes.isOnBattery = [] { return IsOnBattery(); };
  probes.cpuUsagePercent = [](int& percent) { return GetCpuUsagePercent(percent); };
  probes.tickCount = [] { return GetTickCount64(); };
  return probes;
}
