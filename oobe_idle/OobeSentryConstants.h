#pragma once
// Constants of the OOBE idle monitor (OobeSentry): settings, performance
// counters, the program's ETW provider, log texts and exit codes. Add to it;
// do not repeat these texts as literals elsewhere.

#include <windows.h>

namespace OobeIdle {

// --- Settings: scrambled DWORDs under HKLM (32-bit view) ------------------------
constexpr wchar_t kSettingsKeyPath[] = L"Software\\Tarsel\\Allyhub\\OOBEAutoTune";
constexpr wchar_t kValueMaximumDelay[] = L"MaximumDelay";    // minutes
constexpr wchar_t kValueMinimumDelay[] = L"MinimumDelay";    // minutes
constexpr wchar_t kValueMemory[] = L"Memory";                // megabytes available
constexpr wchar_t kValueIdleTimeCPU[] = L"IdleTimeCPU";      // percent idle
constexpr wchar_t kValueIdleTimeDisk[] = L"IdleTimeDisk";    // percent idle
constexpr wchar_t kValueQueryInterval[] = L"QueryInterval";  // seconds

constexpr DWORD kDefaultMaximumDelayMinutes = 10;
constexpr DWORD kDefaultMinimumDelayMinutes = 2;
constexpr DWORD kDefaultMemoryMB = 256;
constexpr DWORD kDefaultIdleTimeCPU = 80;
constexpr DWORD kDefaultIdleTimeDisk = 50;
// The idle-check period when QueryInterval is missing, unreadable or 0: a
// zero period would become the window system's 10 ms minimum and sample the
// counters without pause.
constexpr DWORD kDefaultQueryIntervalSeconds = 60;

constexpr DWORD kMillisecondsPerMinute = 60000;
constexpr DWORD kMillisecondsPerSecond = 1000;
// Longest sleep that is not INFINITE.
constexpr DWORD kMaximumSleepMs = 0xFFFFFFFE;

// --- Performance counters (added by index, independent of the UI language) --------
constexpr DWORD kObjectIndexMemory = 4;
constexpr DWORD kCounterIndexAvailableMBytes = 1382;
constexpr DWORD kObjectIndexProcessor = 238;
constexpr DWORD kCounterIndexProcessorIdleTime = 1746;
constexpr DWORD kObjectIndexPhysicalDisk = 234;
constexpr DWORD kCounterIndexDiskIdleTime = 1482;
constexpr wchar_t kCounterInstanceTotal[] = L"_Total";
constexpr DWORD kCounterNameChars = 1024;
constexpr DWORD kCounterPathChars = 2048;
constexpr DWORD kCounterFormat = 0x8100;  // PDH_FMT_LONG | PDH_FMT_NOCAP100
// Read statuses that yield 0 for the counter instead of a failure.
constexpr LONG kPdhCalcNegativeDenominator = static_cast<LONG>(0x800007D6);
constexpr LONG kPdhCalcNegativeTimebase = static_cast<LONG>(0x800007D7);
constexpr LONG kPdhCalcNegativeValue = static_cast<LONG>(0x800007D8);
constexpr DWORD kHresultFromWin32Base = 0x80070000;

// Control codes of the provider's enable callback (evntprov.h of newer SDKs).
constexpr ULONG kControlCodeDisableProvider = 0;
constexpr ULONG kControlCodeEnableProvider = 1;
constexpr ULONG kControlCodeCaptureState = 2;

// --- Window-system events --------------------------------------------------------
constexpr DWORD kEventSystemDesktopSwitch = 0x0020;
constexpr DWORD kWinEventHookFlags = 2;  // WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS
constexpr UINT kUserTimerMaximum = 0x7FFFFFFF;

// --- Exit codes --------------------------------------------------------------------
constexpr int kExitIdle = 0;
constexpr int kExitTimeout = 1460;  // ERROR_TIMEOUT
constexpr int kErrorInternal = 1359;  // a failed call that left no last error

// --- ETW provider --------------------------------------------------------------------
// {E68F1ACA-B449-42BB-9C0E-FCF0F2EFF8B3}
constexpr GUID kProviderGuid = {0xE68F1ACA, 0xB449, 0x42BB, {0x9C, 0x0E, 0xFC, 0xF0, 0xF2, 0xEF, 0xF8, 0xB3}};
// Task "OobeSentry", {32A89D7B-E360-4266-A82F-39783B2E549F}.
constexpr USHORT kTaskOobeSentry = 1;
constexpr GUID kTaskGuid = {0x32A89D7B, 0xE360, 0x4266, {0xA8, 0x2F, 0x39, 0x78, 0x3B, 0x2E, 0x54, 0x9F}};
constexpr UCHAR kOpcodeInfo = 0;
constexpr UCHAR kOpcodeStart = 1;
constexpr UCHAR kOpcodeStop = 2;

constexpr USHORT kEvtOnTimer = 0;
constexpr USHORT kEvtSetWinEventHook = 1;
constexpr USHORT kEvtSetTimer = 2;
constexpr USHORT kEvtKillTimer = 3;
constexpr USHORT kEvtOnWinEvent = 4;
constexpr USHORT kEvtUnhookWinEvent = 5;
constexpr USHORT kEvtState = 6;
constexpr USHORT kEvtIsCurrentDesktopInteractive = 7;
constexpr USHORT kEvtIdleDetectInit = 8;
constexpr USHORT kEvtIdleDetectDeinit = 9;
constexpr USHORT kEvtIsIdle = 10;
constexpr USHORT kEventCount = 11;

// Timer names of EvtSetTimer, EvtKillTimer and EvtOnTimer.
constexpr wchar_t kTimerIdMaximumDelay[] = L"MaximumDelay";
constexpr wchar_t kTimerIdQueryInterval[] = L"QueryInterval";
// How a null string field is written.
constexpr wchar_t kEventNullString[] = L"NULL";

// --- Logging -------------------------------------------------------------------------
constexpr wchar_t kLogGroupName[] = L"oobesentry";
constexpr wchar_t kLogSourceFile[] = L"OobeSentry.cpp";
constexpr wchar_t kVersionDll[] = L"VERSION.dll";

constexpr wchar_t kFunctionWinMain[] = L"wWinMain";
constexpr wchar_t kFunctionOnTimerMaximumDelay[] = L"OnTimerMaximumDelay";
constexpr wchar_t kFunctionOnTimerQueryInterval[] = L"OnTimerQueryInterval";
constexpr wchar_t kFunctionDesktopCheck[] = L"OnWinEvent";

constexpr wchar_t kTextSecureDllLoadingFailed[] =
    L"Failed to Initialize Secure DLL Loading, KB2533623 might not be installed, continue.";
constexpr wchar_t kTextMinimumDelayMs[] = L"MinimumDelayInMillisecond : %ld";
constexpr wchar_t kTextMinDelaySleepStarted[] = L"Min Delay Sleep Started";
constexpr wchar_t kTextMinDelaySleepEnded[] = L"Min Delay Sleep Ended";
constexpr wchar_t kTextMaximumDelayTimerStarted[] = L"MaximumDelay Timer Started";
constexpr wchar_t kTextTimeOut[] = L"OnTimerMaximumDelay , Time out";
constexpr wchar_t kTextSystemIdleDetected[] = L"OnTimerQueryInterval , System idle detected";
constexpr wchar_t kTextDesktopQueryFailed[] =
    L"GetUserObjectInformationW(UOI_IO) failed, the desktop counts as interactive, error ";

// One setting getter: its value, log function name and texts, fallback.
struct SettingGetter {
  const wchar_t* valueName;
  const wchar_t* function;
  const wchar_t* failedText;
  const wchar_t* valueText;
  DWORD fallback;
  bool zeroUsesFallback;
};

constexpr SettingGetter kGetMaximumDelay = {kValueMaximumDelay, L"GetMaximumDelay",
                                            L"GetMaximumDelay() , failed to retrieve dwMaximumDelay",
                                            L"GetMaximumDelay()  dwMaximumDelay : ", kDefaultMaximumDelayMinutes, false};
constexpr SettingGetter kGetMinimumDelay = {kValueMinimumDelay, L"GetMinimumDelay",
                                            L"GetMinimumDelay() , failed to retrieve dwMinimumDelay",
                                            L"GetMinimumDelay()  dwMinimumDelay : ", kDefaultMinimumDelayMinutes, false};
constexpr SettingGetter kGetMaxWaitTime = {kValueMemory, L"GetMemory", L"GetMaxWaitTime() , failed to retrieve MemoryMB",
                                           L"GetMemoryMB()  dwMemoryMB : ", kDefaultMemoryMB, false};
constexpr SettingGetter kGetIdleTimeCPU = {kValueIdleTimeCPU, L"GetIdleTimeCPU",
                                           L"GetIdleTimeCPU() , failed to retrieve dwIdleTimeCPU",
                                           L"GetIdleTimeCPU()  dwIdleTimeCPU : ", kDefaultIdleTimeCPU, false};
constexpr SettingGetter kGetIdleTimeDisk = {kValueIdleTimeDisk, L"GetIdleTimeDisk",
                                            L"GetIdleTimeDisk() , failed to retrieve dwIdleTimeDisk",
                                            L"GetIdleTimeDisk()  dwIdleTimeDisk : ", kDefaultIdleTimeDisk, false};
constexpr SettingGetter kGetQueryInterval = {kValueQueryInterval, L"GetQueryInterval",
                                             L"GetQueryInterval() , failed to retrieve dwQueryInterval",
                                             L"GetQueryInterval()  dwQueryInterval : ", kDefaultQueryIntervalSeconds, true};

}  // namespace OobeIdle
