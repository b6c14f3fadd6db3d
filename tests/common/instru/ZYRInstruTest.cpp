#include "instru/ZYRInstru.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "CloudClientStandIn.h"
#include "com/ComApartment.h"
#include "InstruTestSupport.h"

namespace {

using ZyrTest::CloudClientStandIn;
using ZyrTest::ParseEvent;
using ZyrTest::ScratchRegKey;
using ZyrTest::ScopedInstruRegistry;
using ZyrTest::SeedPartner;

TEST(CZYRInstruTest, PartnerSettingsDecideWhetherAnEventIsSent) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  struct Case {
    const char* label;
    const wchar_t* appId;     // null: not set
    const wchar_t* required;  // RuqInstru; null: not set
    int expected;
    // Tells apart the two meanings of a 0 result: the switch was off, or the event was sent. A
    // missing application id is an error even with the switch on.
    size_t expectedEvents;
  } cases[] = {
      {"no application id", nullptr, L"1", 1012, 0},
      {"events not configured", L"app-1", nullptr, 0, 0},
      {"events off", L"app-1", L"0", 0, 0},
      {"not a number", L"app-1", L"abc", 0, 0},
      {"empty switch", L"app-1", L"", 0, 0},
      {"events on", L"app-1", L"1", 0, 1},
      {"any other number", L"app-1", L" 7", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new key per case stops settings from leaking: the row without a switch would send if the 1
    // of the row before were still stored.
    ScratchRegKey root;
    std::map<std::wstring, std::wstring> values;
    // Null leaves the value out, whereas an empty string is stored as an empty value; the table
    // has a row for each form of the switch.
    if (c.appId != nullptr) values[L"RuqInstruAppID"] = c.appId;
    if (c.required != nullptr) values[L"RuqInstru"] = c.required;
    SeedPartner(root.Get(), L"12", values);
    ScopedInstruRegistry registry(root.Get());
    CloudClientStandIn client;
    ASSERT_EQ(S_OK, client.RegisterResult());

    CZYRInstru instru;
    EXPECT_EQ(c.expected, instru.SendInstrumentation({{L"EventName", L"Gate"}}));
    EXPECT_EQ(c.expectedEvents, client.Events().size());
  }
}

TEST(CZYRInstruTest, EventCarriesTheApplicationIdComponentAndMethod) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  ScratchRegKey root;
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"zyr-app-9"}, {L"RuqInstru", L"1"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());

  CZYRInstru instru;
  ASSERT_EQ(0, instru.SendInstrumentation({{L"EventName", L"Oobe"}, {L"EventState", L"Complete"}}));
  const auto events = client.Events();
  ASSERT_EQ(1u, events.size());
  const auto event = ParseEvent(events[0]);
  ASSERT_TRUE(event.valid) << std::string(events[0].begin(), events[0].end());
  // Asserted, not just expected, because the lines below index the header up to element 3.
  ASSERT_EQ(4u, event.header.size());
  EXPECT_EQ(L"ApplicationID", event.header[0].first);
  EXPECT_EQ(L"zyr-app-9", event.header[0].second);
  EXPECT_EQ(L"EventType", event.header[1].first);
  EXPECT_EQ(L"genappevent", event.header[1].second);
  EXPECT_EQ(L"timestamp", event.header[2].first);
  EXPECT_EQ(L"event_data", event.header[3].first);
  // Two fields went in and four come out, component and methodName being added on the way.
  const std::vector<std::wstring> names = {L"EventName", L"EventState", L"component", L"methodName"};
  EXPECT_EQ(names, event.DataNames());
  EXPECT_EQ(L"Oobe", event.Data(L"EventName"));
  EXPECT_EQ(L"Complete", event.Data(L"EventState"));
  EXPECT_EQ(L"ZYR", event.Data(L"component"));
  EXPECT_EQ(L"SendInstrumentation", event.Data(L"methodName"));
}

TEST(CZYRInstruTest, FailedSendIsNotTheCallersFailure) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  struct Case {
    const char* label;
    HRESULT refuseCreation;
    HRESULT reportAnswer;
    size_t expectedEvents;
  } cases[] = {
      {"client refuses creation", E_ACCESSDENIED, S_OK, 0},
      {"ReportEvent fails", S_OK, HRESULT_FROM_WIN32(ERROR_NETWORK_UNREACHABLE), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey root;
    SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}, {L"RuqInstru", L"1"}});
    ScopedInstruRegistry registry(root.Get());
    CloudClientStandIn client;
    ASSERT_EQ(S_OK, client.RegisterResult());
    if (c.refuseCreation != S_OK) client.RefuseCreation(c.refuseCreation);
    client.AnswerReportEvent(c.reportAnswer);
    CZYRInstru instru;
    EXPECT_EQ(0, instru.SendInstrumentation({{L"EventName", L"E"}}));
    EXPECT_EQ(c.expectedEvents, client.Events().size());
  }
}

TEST(CZYRInstruTest, NoFieldsIsAnInvalidArgument) {
  ScratchRegKey root;
  // These settings would permit sending, which leaves the empty field list as the one reason for
  // the error.
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}, {L"RuqInstru", L"1"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  CZYRInstru instru;
  EXPECT_EQ(87, instru.SendInstrumentation({}));
  EXPECT_TRUE(client.Events().empty());
}

}  // namespace
