#pragma once
// Constants of the EULA app.

namespace Zyr {
namespace Service {

constexpr wchar_t kJointEulaAcceptance[] = L"JEula";
// The "Activation" instrumentation event.
constexpr wchar_t kActivationEventName[] = L"Activation";
constexpr wchar_t kActivationEventState[] = L"Success";
constexpr wchar_t kActivationEventType[] = L"Jeula";
constexpr wchar_t kActivationEventSource[] = L"CommandLine";

}  // namespace Service
}  // namespace Zyr
