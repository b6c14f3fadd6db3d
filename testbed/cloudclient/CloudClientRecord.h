#pragma once
// How a test drives the cloud-client stand-in: environment variables of the
// process that creates it (the client is an in-process server, so it sees the
// test's own environment, read afresh at every call).
//
//   ZYR_RUQCLIENT_RECORD   file to which every call appends one line, UTF-8:
//                          "ReportEvent\t<event text>" or
//                          "RequestAppInfo\t<request text>"
//   ZYR_RUQCLIENT_CREATE   an HRESULT in hexadecimal: creation fails with it
//                          (absent: objects are made)
//   ZYR_RUQCLIENT_REPORT   the HRESULT (hexadecimal) ReportEvent answers
//                          (absent: S_OK)
//   ZYR_RUQCLIENT_APPINFO  the HRESULT (hexadecimal) RequestAppInfo answers
//                          (absent: S_OK)
//   ZYR_RUQCLIENT_REPLY    the reply text of RequestAppInfo (absent: empty)

//
// A service does not see the test's environment: without ZYR_RUQCLIENT_RECORD
// the record file is the text value "Record" of HKLM\SOFTWARE\ZYRTest\RuqClient
// (64-bit view), when a test has set it.

constexpr wchar_t kRuqClientRecordVariable[] = L"ZYR_RUQCLIENT_RECORD";
constexpr wchar_t kRuqClientRecordKeyPath[] = L"SOFTWARE\\ZYRTest\\RuqClient";
constexpr wchar_t kRuqClientRecordValueName[] = L"Record";
constexpr wchar_t kRuqClientCreateVariable[] = L"ZYR_RUQCLIENT_CREATE";
constexpr wchar_t kRuqClientReportVariable[] = L"ZYR_RUQCLIENT_REPORT";
constexpr wchar_t kRuqClientAppInfoVariable[] = L"ZYR_RUQCLIENT_APPINFO";
constexpr wchar_t kRuqClientReplyVariable[] = L"ZYR_RUQCLIENT_REPLY";

constexpr char kRuqClientRecordReportEvent[] = "ReportEvent";
constexpr char kRuqClientRecordRequestAppInfo[] = "RequestAppInfo";
