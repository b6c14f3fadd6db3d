/*
 * Turns an event's fields into JSON text and passes it to the cloud client over COM. SendData has
 * BuildRuqEventJson make the text before it creates the client, so an event that cannot be written
 * never loads it. GetInstruTimestamp makes a time text of the kind that SendData takes as an
 * argument.
 */
#include "instru/RUQInstru.h"

#include <windows.h>

#include "com/ComPtr.h"
#include "log/Log.h"
#include "store/RapidJasonParser.h"
#include "instru/RuqCloudClient.h"
#include "com/UniqueBstr.h"
#include "instru/InstruConstants.h"

int CRUQInstru::SendData(const std::wstring& appId, const std::wstring& component, const std::wstring& methodName,
                         const std::wstring& timestamp, const InstruFields& fields) {
  if (appId.empty() || component.empty() || methodName.empty() || timestamp.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid Arguments");
    return ERROR_INVALID_PARAMETER;
  }
  std::wstring text;
  const int built = BuildRuqEventJson(appId, component, methodName, timestamp, fields, text);
  if (built != 0) return built;

  Zyr::ComPtr<IRuqCloudClient> client;
  if (FAILED(CoCreateInstance(Zyr::kCloudClientClsid, nullptr, CLSCTX_ALL, Zyr::kCloudClientIid,
                              client.PutVoid())) ||
      !client) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error when loading RUQ client dll");
    return static_cast<int>(TYPE_E_CANTLOADLIBRARY);
  }
  Zyr::UniqueBstr eventText(text);
  // A null eventText here means that the string could not be allocated; it is reported like a
  // failed call.
  if (!eventText || FAILED(client->ReportEvent(eventText.Get()))) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error when calling RUQ ReportEvent API");
    return Zyr::kRuqReportEventFailed;
  }
  return 0;
}

int BuildRuqEventJson(const std::wstring& appId, const std::wstring& component, const std::wstring& methodName,
                      const std::wstring& timestamp, const InstruFields& fields, std::wstring& text) {
  CRapidJasonParser json;
  // Works on a copy, so the caller's fields stay as they are; a field already named like one of
  // these two members is overwritten.
  InstruFields data = fields;
  data[Zyr::kRuqMemberComponent] = component;
  data[Zyr::kRuqMemberMethodName] = methodName;
  std::wstring eventData;
  if (json.RecordToJson(data, eventData) != 0) return ERROR_INVALID_PARAMETER;

  const InstruFields header = {
      {Zyr::kRuqMemberApplicationID, appId},
      {Zyr::kRuqMemberEventType, Zyr::kRuqEventType},
      {Zyr::kRuqMemberTimestamp, timestamp},
  };
  std::wstring event;
  // The header is written as a complete object, then its closing brace is cut so that event_data
  // can follow as a nested object: {"a":"1"} becomes {"a":"1" and stays open.
  if (json.RecordToJson(header, event) != 0 || event.empty() || event.back() != L'}') return ERROR_INVALID_PARAMETER;
  event.pop_back();

  // eventData brings its own braces; the two at the end close the header object and the outer one.
  text = L"{\"" + std::wstring(Zyr::kRuqMemberEvent) + L"\":" + event + L",\"" + Zyr::kRuqMemberEventData +
         L"\":" + eventData + L"}}";
  return 0;
}

std::wstring GetInstruTimestamp() {
  // FILETIME counts 100 ns units since 1601-01-01.
  constexpr ULONGLONG kUnitsPerSecond = 10000000ULL;
  constexpr ULONGLONG kUnitsFrom1601To1970 = 116444736000000000ULL;
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const ULONGLONG units = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // The division drops the fraction: 19,999,999 units past 1970 give "1".
  return std::to_wstring((units - kUnitsFrom1601To1970) / kUnitsPerSecond);
}
