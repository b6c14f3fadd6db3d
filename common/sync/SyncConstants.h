#pragma once
// Constants of the framework's all-user kernel objects. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- Named kernel objects ---------------------------------------------------------
// Set by every program that changed task records; created by the service.
constexpr wchar_t SchedulerNotifyEvent[] = L"Global\\{E8B7044F-9FE2-4DC6-81F4-4FF03AB9FD56}";
// The end of the suite installer's post-install step: created and waited on
// by the suite-download job, set by ZyrHelper; no "Global\" prefix.
constexpr wchar_t EVENT_ZYRVEK_POSTINSTALL[] = L"9A842862-3445-41BC-BD77-F655B8E850AC";

// Waits on mutexes that any account can hold are bounded.
constexpr DWORD kAllUserMutexWaitMs = 60 * 1000;

}  // namespace Zyr
