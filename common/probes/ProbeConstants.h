#pragma once
// Constants of WMI and the system probes. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- WMI and system probes ---------------------------------------------------------
constexpr wchar_t kWmiNamespace[] = L"\\\\.\\root\\CIMV2";
constexpr wchar_t kWmiQueryLanguage[] = L"WQL";
constexpr wchar_t kWmiQueryPrefix[] = L"SELECT * FROM ";
constexpr wchar_t kWmiClassBios[] = L"Win32_BIOS";
constexpr wchar_t kWmiPropertySerialNumber[] = L"SerialNumber";
// The power status comes from the system folder's kernel32.
constexpr wchar_t kPowerStatusLibraryName[] = L"Kernel32.dll";
constexpr char kGetSystemPowerStatusExport[] = "GetSystemPowerStatus";
constexpr BYTE kAcLineStatusOffline = 0;
// Total processor load: one counter, two readings of about this interval.
constexpr wchar_t kCpuCounterPath[] = L"\\Processor(_Total)\\% Processor Time";
constexpr DWORD kCpuSampleIntervalMs = 200;
constexpr int kCpuSamplePasses = 2;

}  // namespace Zyr
