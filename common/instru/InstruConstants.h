#pragma once
// Constants of instrumentation events. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- Instrumentation events ----------------------------------------------------------
// The maker's cloud client (a COM object outside the system).
// {B62A9F7D-4F97-4740-9EEE-3554F2AD2E4B}
constexpr GUID kCloudClientClsid = {0xB62A9F7D, 0x4F97, 0x4740, {0x9E, 0xEE, 0x35, 0x54, 0xF2, 0xAD, 0x2E, 0x4B}};
// {861CEB0E-B6F3-4DA8-A7E7-DBC43D335628}
constexpr GUID kCloudClientIid = {0x861CEB0E, 0xB6F3, 0x4DA8, {0xA7, 0xE7, 0xDB, 0xC4, 0x3D, 0x33, 0x56, 0x28}};
// Partner settings of instrumentation.
constexpr wchar_t kValueRuqInstru[] = L"RuqInstru";
constexpr wchar_t kValueSoftwareTag[] = L"softwaretag";
constexpr wchar_t kValueResellerId[] = L"resellerid";
// Field names of an event.
constexpr wchar_t kFieldEventName[] = L"EventName";
constexpr wchar_t kFieldEventState[] = L"EventState";
constexpr wchar_t kFieldEventType[] = L"EventType";
constexpr wchar_t kFieldEventSource[] = L"EventSource";
constexpr wchar_t kFieldEventData[] = L"EventData";
constexpr wchar_t kFieldVekVersion[] = L"VekVersion";
constexpr wchar_t kFieldLocaleName[] = L"LocaleName";
constexpr wchar_t kFieldSoftwareDeviceTag[] = L"SoftwareDeviceTag";
constexpr wchar_t kFieldResellerID[] = L"ResellerID";
constexpr wchar_t kFieldAffID[] = L"AffID";
constexpr wchar_t kFieldBiosSerialNumber[] = L"BiosSerialNumber";
constexpr wchar_t kFieldEventVersion[] = L"EventVersion";
constexpr wchar_t kFieldPackageInfo[] = L"PackageInfo";
constexpr wchar_t kFieldDatabaseContents[] = L"DatabaseContents";
constexpr wchar_t kFieldPartnerConfiguration[] = L"PartnerConfiguration";
// Values of fields.
constexpr wchar_t kFieldValueNone[] = L"None";
constexpr wchar_t kEventVersion[] = L"1.0";
constexpr wchar_t kPackageInfoSeparator[] = L";";
constexpr wchar_t kPartnerItemSeparator[] = L",";
constexpr wchar_t kPartnerNameValueSeparator[] = L":";
// A partner key with this many values or more is not reported.
constexpr size_t kPartnerConfigurationMaxValues = 16;
// A partner value longer than this makes the whole field "None".
constexpr size_t kPartnerValueMaxChars = 1024;
// A partner value whose multibyte form holds any of these makes the whole
// field "None" (ECMAScript).
constexpr char kPartnerValueForbiddenPattern[] = "[@&;'%\\r\\n\"]|\\\\r|\\\\n|0x0f|%00";
// The event text handed to the cloud client.
constexpr wchar_t kInstruComponent[] = L"ZYR";
constexpr wchar_t kInstruMethodName[] = L"SendInstrumentation";
constexpr wchar_t kRuqEventType[] = L"genappevent";
constexpr wchar_t kRuqMemberEvent[] = L"event";
constexpr wchar_t kRuqMemberEventData[] = L"event_data";
constexpr wchar_t kRuqMemberApplicationID[] = L"ApplicationID";
constexpr wchar_t kRuqMemberEventType[] = L"EventType";
constexpr wchar_t kRuqMemberTimestamp[] = L"timestamp";
constexpr wchar_t kRuqMemberComponent[] = L"component";
constexpr wchar_t kRuqMemberMethodName[] = L"methodName";
// The application-information request and its reply.
constexpr wchar_t kRuqMemberApplicationId[] = L"application_id";
constexpr wchar_t kRuqMemberOp[] = L"op";
constexpr wchar_t kRuqOpGet[] = L"GET";
constexpr wchar_t kRuqMemberDeviceId[] = L"deviceid";
// The cloud client refused an event (its ReportEvent failed).
constexpr int kRuqReportEventFailed = 120;

}  // namespace Zyr
