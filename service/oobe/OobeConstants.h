#pragma once
// Constants of the OOBE app, its idle-monitor launch and its OOBE detectors.

#include <windows.h>

namespace Zyr {
namespace Service {

constexpr wchar_t kOobeThreadName[] = L"ZYROObeThread";
// After an OOBE detector failed to start (no Setup\State key, a refused
// registration), how long until the OOBE thread starts it again.
constexpr DWORD kOobeDetectorRetryMs = 60000;

// The "Oobe" instrumentation event.
constexpr wchar_t kOobeEventName[] = L"Oobe";
constexpr wchar_t kOobeEventState[] = L"Success";
constexpr wchar_t kOobeEventType[] = L"Silent";
constexpr wchar_t kOobeEventSource[] = L"Service";

// The OOBE idle monitor, in the core folder, and the partner text AutoTune
// value that disables its run.
constexpr wchar_t kOobeSentryFileName[] = L"OobeSentry.exe";
constexpr wchar_t kAutoTuneDisabled[] = L"0";

// OOBE completion detection.
constexpr wchar_t kSetupStateKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State";
constexpr wchar_t kImageStateValueName[] = L"ImageState";
constexpr wchar_t kImageStateComplete[] = L"IMAGE_STATE_COMPLETE";
constexpr wchar_t kOobeKernel32FileName[] = L"Kernel32.dll";
constexpr char kRegisterWaitUntilOobeCompletedName[] = "RegisterWaitUntilOOBECompleted";
constexpr char kOobeCompleteName[] = "OOBEComplete";
constexpr char kUnregisterWaitUntilOobeCompletedName[] = "UnregisterWaitUntilOOBECompleted";

}  // namespace Service
}  // namespace Zyr
