#pragma once
// Constants of the framework service: its name, logging group, thread name,
// the monitor-power setting and the timing of its status reports. Add to it;
// do not repeat these values as literals elsewhere.

#include <windows.h>

namespace Zyr {
namespace Service {

constexpr wchar_t kServiceName[] = L"ZyrService";
constexpr wchar_t kLogGroupName[] = L"ZYR";
constexpr wchar_t kModuleThreadName[] = L"CZYRServiceModule";

// GUID_MONITOR_POWER_ON {02731015-4510-4526-99E6-E5A17EBD1AEA}; MinGW has no
// data for the power-setting GUIDs.
constexpr GUID kMonitorPowerOnGuid = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};
// First data byte of a monitor-power broadcast.
constexpr BYTE kMonitorOff = 0;
constexpr BYTE kMonitorOn = 1;
// Argument of IZYRServiceModule::OnConnectedStandby.
constexpr DWORD kStandbyEntered = 0;
constexpr DWORD kStandbyLeft = 1;

// Size the power-capability query is made with.
constexpr ULONG kSystemPowerCapabilitiesBytes = 76;

// Wait hint of the start, pause and continue pending reports, in milliseconds.
constexpr DWORD kPendingWaitHintMs = 2;
// Wait hint of the stop pending reports: a stop waits up to 2000 ms at a time
// for the module thread (four times) before it reports progress again.
constexpr DWORD kStopPendingWaitHintMs = 10000;
// After the module's own bounded stop, the stop sequence keeps reporting
// progress while worker threads still run, up to this long after the stop
// control arrived (the SCM expects a control to be handled within 30 s).
constexpr DWORD kStopCompletionBoundMs = 25000;
// How often that progress is reported.
constexpr DWORD kStopProgressIntervalMs = 1000;
}  // namespace Service
}  // namespace Zyr
