/*
 * Checks that an instrumentation event turns into one fixed JSON text and that
 * CRUQInstru::SendData passes that text to the cloud client. BuildRuqEventJson is compared with
 * complete expected strings, and a sending test then uses it to compute what the client should
 * have received. A CloudClientStandIn has to be registered before SendData runs; it records the
 * texts that arrive and can be told to refuse creation or to answer with a chosen HRESULT.
 */
#include "instru/RUQInstru.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "ApartmentThread.h"
#include "CloudClientStandIn.h"
#include "com/ComApartment.h"

namespace {

using ZyrTest::CloudClientStandIn;

TEST(CRUQInstruTest, EventTextIsCompactJsonWithEventDataInCodeUnitOrder) {
  // The fields are listed out of order, while the result must be sorted by code unit: L (0x4C)
  // comes before c (0x63), so component follows LocaleName.
  const InstruFields fields = {
      {L"EventName", L"Oobe"},
      {L"EventData", L"say \"hi\" \\ now\r\n\tend\x01"},
      {L"AffID", L"12"},
      {L"LocaleName", L"fr-FR \x00e9t\x00e9"},
  };
  std::wstring text;
  ASSERT_EQ(0, BuildRuqEventJson(L"app-7", L"ZYR", L"SendInstrumentation", L"1700000000", fields, text));
  // Quote, backslash, CR, LF and tab get their two-character escapes, 0x01 becomes a four-digit
  // hexadecimal one, and 0xE9 passes through unescaped.
  EXPECT_EQ(
      L"{\"event\":{\"ApplicationID\":\"app-7\",\"EventType\":\"genappevent\",\"timestamp\":\"1700000000\","
      L"\"event_data\":{\"AffID\":\"12\",\"EventData\":\"say \\\"hi\\\" \\\\ now\\r\\n\\tend\\u0001\","
      L"\"EventName\":\"Oobe\",\"LocaleName\":\"fr-FR \x00e9t\x00e9\",\"component\":\"ZYR\","
      L"\"methodName\":\"SendInstrumentation\"}}}",
      text);
}

TEST(CRUQInstruTest, ComponentAndMethodNameReplaceFieldsOfTheSameName) {
  // The caller's two values must vanish rather than appear beside the real ones, as a repeated
  // member name would make the JSON ambiguous.
  const InstruFields fields = {{L"component", L"caller"}, {L"methodName", L"caller"}, {L"EventName", L"X"}};
  std::wstring text;
  ASSERT_EQ(0, BuildRuqEventJson(L"id", L"ZYR", L"SendInstrumentation", L"1", fields, text));
  EXPECT_EQ(
      L"{\"event\":{\"ApplicationID\":\"id\",\"EventType\":\"genappevent\",\"timestamp\":\"1\",\"event_data\":{"
      L"\"EventName\":\"X\",\"component\":\"ZYR\",\"methodName\":\"SendInstrumentation\"}}}",
      text);
}

TEST(CRUQInstruTest, TimestampIsTheCurrentUnixTimeInDecimal) {
  // Reading the clock on both sides keeps the test stable when a second ticks over in between:
  // before 100, stamp 101, after 101 still passes.
  const long long before = static_cast<long long>(std::time(nullptr));
  const std::wstring stamp = GetInstruTimestamp();
  const long long after = static_cast<long long>(std::time(nullptr));
  // An empty stamp would pass the digit check below and then make std::stoll throw.
  ASSERT_FALSE(stamp.empty());
  EXPECT_EQ(std::wstring::npos, stamp.find_first_not_of(L"0123456789"));
  const long long value = std::stoll(stamp);
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
}

TEST(CRUQInstruTest, SendDataHandsTheEventTextToTheCloudClient) {
  // Declared first so that it is destroyed last: the thread leaves COM after the client and the
  // sender are gone.
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  const InstruFields fields = {{L"EventName", L"AutoDownload"}, {L"EventState", L"Started"}};
  std::wstring expected;
  ASSERT_EQ(0, BuildRuqEventJson(L"app", L"ZYR", L"SendInstrumentation", L"42", fields, expected));

  CRUQInstru ruq;
  EXPECT_EQ(0, ruq.SendData(L"app", L"ZYR", L"SendInstrumentation", L"42", fields));
  const auto events = client.Events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(expected, events[0]);
}

TEST(CRUQInstruTest, SendDataReportsEachFailureWithItsCode) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  const InstruFields fields = {{L"EventName", L"E"}};
  struct Case {
    const char* label;
    const wchar_t* appId;
    const wchar_t* component;
    const wchar_t* methodName;
    const wchar_t* timestamp;
    HRESULT refuseCreation;  // S_OK: created
    HRESULT reportAnswer;
    int expected;
    // Counts the calls that reached the client, so a ReportEvent that answers E_FAIL still counts
    // as 1. Both creation failures come back as the same code, whatever HRESULT caused them.
    size_t expectedEvents;
  } cases[] = {
      {"no application id", L"", L"ZYR", L"M", L"1", S_OK, S_OK, 87, 0},
      {"no component", L"a", L"", L"M", L"1", S_OK, S_OK, 87, 0},
      {"no method name", L"a", L"ZYR", L"", L"1", S_OK, S_OK, 87, 0},
      {"no timestamp", L"a", L"ZYR", L"M", L"", S_OK, S_OK, 87, 0},
      {"client refuses creation", L"a", L"ZYR", L"M", L"1", E_ACCESSDENIED, S_OK,
       static_cast<int>(TYPE_E_CANTLOADLIBRARY), 0},
      {"client class missing", L"a", L"ZYR", L"M", L"1", REGDB_E_CLASSNOTREG, S_OK,
       static_cast<int>(TYPE_E_CANTLOADLIBRARY), 0},
      {"ReportEvent fails", L"a", L"ZYR", L"M", L"1", S_OK, E_FAIL, 120, 1},
      {"ReportEvent answers S_FALSE", L"a", L"ZYR", L"M", L"1", S_OK, S_FALSE, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CloudClientStandIn client;
    ASSERT_EQ(S_OK, client.RegisterResult());
    if (c.refuseCreation != S_OK) client.RefuseCreation(c.refuseCreation);
    client.AnswerReportEvent(c.reportAnswer);
    CRUQInstru ruq;
    EXPECT_EQ(c.expected, ruq.SendData(c.appId, c.component, c.methodName, c.timestamp, fields));
    EXPECT_EQ(c.expectedEvents, client.Events().size());
  }
}

TEST(CRUQInstruTest, SendDataWorksForASingleThreadedCaller) {
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  // The lambda uses client by reference and the count is read straight afterwards, so both rely on
  // RunInApartment returning after the lambda has finished.
  ZyrTest::RunInApartment(COINIT_APARTMENTTHREADED, [&] {
    CRUQInstru ruq;
    EXPECT_EQ(0, ruq.SendData(L"app", L"ZYR", L"SendInstrumentation", L"1", {{L"EventName", L"Sta"}}));
  });
  EXPECT_EQ(1u, client.Events().size());
}

}  // namespace
