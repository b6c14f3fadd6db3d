#pragma once
// CRUQInstru: hands one instrumentation event to the maker's cloud client,
// and the event text that the client expects.

#include <map>
#include <string>

using InstruFields = std::map<std::wstring, std::wstring>;

class CRUQInstru {
 public:
  CRUQInstru() = default;
  virtual ~CRUQInstru() = default;

  // Builds the event text, creates the cloud client (CLSCTX_ALL) and passes
  // the text to ReportEvent. 0; 87 when the application id, component,
  // method name or timestamp is empty; TYPE_E_CANTLOADLIBRARY when the client
  // cannot be created; 120 when ReportEvent fails. COM is entered by the
  // caller.
  virtual int SendData(const std::wstring& appId, const std::wstring& component, const std::wstring& methodName,
                       const std::wstring& timestamp, const InstruFields& fields);
};

// {"event":{"ApplicationID":id,"EventType":"genappevent","timestamp":t,
// "event_data":{fields with "component" and "methodName"}}}: compact, every
// value a JSON string, the members of event_data in the code-unit order of
// their names. 0, or 87 when a text cannot be written as JSON.
int BuildRuqEventJson(const std::wstring& appId, const std::wstring& component, const std::wstring& methodName,
                      const std::wstring& timestamp, const InstruFields& fields, std::wstring& text);

// The current time as decimal seconds since 1970-01-01 00:00 UTC.
std::wstring GetInstruTimestamp();
