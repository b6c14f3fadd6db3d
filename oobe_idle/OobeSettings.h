#pragma once
// The idle monitor's six settings under HKLM
// "Software\Tarsel\Allyhub\OOBEAutoTune", each a 32-bit number stored only
// as a scrambled container. Every getter reads its value once per call, logs
// it through the log stream and falls back to its built-in value when the
// value cannot be read.

#include <windows.h>

#include "OobeSentryConstants.h"

namespace OobeIdle {

// Reads one setting as the idle monitor stores it: a VQRG container whose
// payload is at most 4 bytes (a shorter payload fills the low bytes). 0, or
// the reader's error: 2 missing, 13 not a valid container (a plain REG_DWORD
// included), 234 a payload longer than 4 bytes.
LONG ReadSettingValue(const wchar_t* subKey, const wchar_t* valueName, DWORD* value);

// One getter over the key subKey: the value read, or the getter's fallback.
DWORD ReadSetting(const wchar_t* subKey, const SettingGetter& getter);

DWORD GetMaximumDelay();   // minutes
DWORD GetMinimumDelay();   // minutes
DWORD GetMaxWaitTime();    // the memory threshold, megabytes available
DWORD GetIdleTimeCPU();    // percent
DWORD GetIdleTimeDisk();   // percent
DWORD GetQueryInterval();  // seconds; never 0

// count × unitMs in 64 bits, limited to cap: a long configured delay never
// wraps into a short one.
DWORD ScaledMilliseconds(DWORD count, DWORD unitMs, DWORD cap);

}  // namespace OobeIdle
