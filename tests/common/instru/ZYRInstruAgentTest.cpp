#include "instru/ZYRInstruAgent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ApartmentThread.h"
#include "probes/BiosInfo.h"
#include "CloudClientStandIn.h"
#include "com/ComApartment.h"
#include "instru/InstruFieldProviders.h"
#include "InstruTestSupport.h"
#include "ScratchStore.h"
#include "config/VekRegistry.h"
#include "util/ZYRUtils.h"

namespace {

using ZyrTest::CloudClientStandIn;
using ZyrTest::ParseEvent;
using ZyrTest::ScopedInstruRegistry;
using ZyrTest::ScratchRegKey;
using ZyrTest::SeedPartner;

TEST(CZYRInstruAgentTest, StandardEventReachesTheCloudClientWithEveryField) {
  ZyrTest::ScratchStore store;
  ASSERT_EQ(0, store.KeyResult());
  // This one stored package is what the event later shows twice: as PackageInfo, and in single
  // quotes inside DatabaseContents.
  ASSERT_EQ(0, CZyrPersistenceData().SetPkgParameter(L"zyrvek", L"state", L"1"));
  // PartnerConfiguration must give these back as name:value pairs joined by commas and ordered by
  // code unit, so RuqInstru and RuqInstruAppID come before resellerid. The key name 12 becomes
  // AffID.
  SeedPartner(store.Root(), L"12",
              {{L"RuqInstruAppID", L"app-1"}, {L"RuqInstru", L"1"}, {L"softwaretag", L"ST-9"},
               {L"resellerid", L"R-4"}});
  ZyrTest::SeedText(store.Root(), Vek::kUninstallKeyPath, Vek::kValueDisplayName, L"Vek");
  ZyrTest::SeedText(store.Root(), Vek::kUninstallKeyPath, Vek::kValueDisplayVersion, L"22.1");
  ScopedInstruRegistry registry(store.Root());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());

  CZYRInstruAgent agent(L"VekDownload");
  agent.SetField(L"EventState", L"Failure");
  agent.SetField(L"EventType", L"Silent");
  agent.SetField(L"EventSource", L"Scheduler");
  agent.SetField(L"EventData", L"Installer \"vqinst\" ended with 1603");
  AddStandardFieldProviders(agent);
  agent.SendEvent();

  const auto events = client.Events();
  ASSERT_EQ(1u, events.size());
  const auto event = ParseEvent(events[0]);
  ASSERT_TRUE(event.valid);
  // The parsed header keeps the order of the text, so comparing the name lists also fixes the
  // order of the members.
  const std::vector<std::wstring> header = {L"ApplicationID", L"EventType", L"timestamp", L"event_data"};
  std::vector<std::wstring> headerNames;
  for (const auto& member : event.header) headerNames.push_back(member.first);
  EXPECT_EQ(header, headerNames);
  EXPECT_EQ(L"app-1", event.header[0].second);
  EXPECT_EQ(L"genappevent", event.header[1].second);

  const std::vector<std::wstring> names = {
      L"AffID",          L"BiosSerialNumber", L"DatabaseContents",     L"EventData",         L"EventName",
      L"EventSource",    L"EventState",       L"EventType",            L"EventVersion",      L"LocaleName",
      L"PackageInfo",    L"PartnerConfiguration", L"ResellerID",       L"SoftwareDeviceTag", L"VekVersion",
      L"component",      L"methodName",
  };
  EXPECT_EQ(names, event.DataNames());
  // The test enters COM here for its own CBiosInfo call in the table; the event above was sent
  // before that.
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  struct Expected {
    const wchar_t* field;
    // Owns its text, because some rows hold values computed at run time; a plain pointer into such
    // a temporary would dangle after the table is built.
    std::wstring value;
  } expected[] = {
      {L"AffID", L"12"},
      {L"BiosSerialNumber", CBiosInfo().GetSerialNumber()},
      {L"EventData", L"Installer \"vqinst\" ended with 1603"},
      {L"EventName", L"VekDownload"},
      {L"EventSource", L"Scheduler"},
      {L"EventState", L"Failure"},
      {L"EventType", L"Silent"},
      {L"EventVersion", L"1.0"},
      {L"LocaleName", GetSystemLocaleName()},
      {L"PackageInfo", L"zyrvek"},
      {L"PartnerConfiguration", L"RuqInstru:1,RuqInstruAppID:app-1,resellerid:R-4,softwaretag:ST-9"},
      {L"ResellerID", L"R-4"},
      {L"SoftwareDeviceTag", L"ST-9"},
      {L"VekVersion", L"22.1"},
      {L"component", L"ZYR"},
      {L"methodName", L"SendInstrumentation"},
  };
  // Looks up 16 of the 17 names. DatabaseContents is missing from the table because its full text
  // isn't fixed, and it gets the looser checks below. Narrowing unit by unit works for the message
  // since the names are ASCII.
  for (const Expected& e : expected) EXPECT_EQ(e.value, event.Data(e.field)) << std::string(e.field, e.field + wcslen(e.field));
  const std::wstring contents = event.Data(L"DatabaseContents");
  // The contents hold no double quote even after parsing, so the single quotes are part of the
  // value and not a form of JSON escaping.
  EXPECT_EQ(std::wstring::npos, contents.find(L'"'));
  EXPECT_NE(std::wstring::npos, contents.find(L"'zyrvek'"));
}

TEST(CZYRInstruAgentTest, ProvidersRunInOrderAndReplaceCallersFields) {
  ScratchRegKey root;
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}, {L"RuqInstru", L"1"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());

  CZYRInstruAgent agent(L"Order");
  // Both names set here are supplied again by providers. EventVersion goes from caller to 1.0, and
  // Extra from caller to first to second, so the last writer wins.
  agent.SetField(L"EventVersion", L"caller");
  agent.SetField(L"Extra", L"caller");
  agent.AddFieldProvider(ProvideEventVersion);
  // A provider fills two output parameters, so it chooses the field's name as well as its value.
  agent.AddFieldProvider([](std::wstring& name, std::wstring& value) {
    name = L"Extra";
    value = L"first";
  });
  agent.AddFieldProvider([](std::wstring& name, std::wstring& value) {
    name = L"Extra";
    value = L"second";
  });
  agent.SendEvent();

  const auto events = client.Events();
  ASSERT_EQ(1u, events.size());
  const auto event = ParseEvent(events[0]);
  ASSERT_TRUE(event.valid);
  EXPECT_EQ(L"1.0", event.Data(L"EventVersion"));
  EXPECT_EQ(L"second", event.Data(L"Extra"));
}

TEST(CZYRInstruAgentTest, AgentWithOnlyItsNameStillSends) {
  ScratchRegKey root;
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}, {L"RuqInstru", L"1"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());

  // The agent is a temporary that is gone at the semicolon, so the event must have been handed
  // over by the time SendEvent returns.
  CZYRInstruAgent(L"Bare").SendEvent();
  const auto events = client.Events();
  ASSERT_EQ(1u, events.size());
  const auto event = ParseEvent(events[0]);
  const std::vector<std::wstring> names = {L"EventName", L"component", L"methodName"};
  EXPECT_EQ(names, event.DataNames());
  EXPECT_EQ(L"Bare", event.Data(L"EventName"));
}

TEST(CZYRInstruAgentTest, FailingCloudClientNeverFailsTheCaller) {
  ScratchRegKey root;
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}, {L"RuqInstru", L"1"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());

  // Creation is refused, so there is no client object to receive the event and the list stays
  // empty.
  client.RefuseCreation(E_ACCESSDENIED);
  CZYRInstruAgent refused(L"Refused");
  refused.AddFieldProvider(ProvideEventVersion);
  refused.SendEvent();
  EXPECT_TRUE(client.Events().empty());

  // S_OK lifts the refusal. The next failure comes later, in the answer to ReportEvent, so that
  // event has already been recorded and the count becomes 1.
  client.RefuseCreation(S_OK);
  client.AnswerReportEvent(RPC_E_DISCONNECTED);
  CZYRInstruAgent failing(L"Failing");
  failing.SendEvent();
  EXPECT_EQ(1u, client.Events().size());

  CZYRInstruAgent throwing(L"Throwing");
  // An exception that escaped SendEvent would fail this test. The count stays at 1, so an event
  // whose provider throws isn't sent with the fields gathered so far.
  throwing.AddFieldProvider([](std::wstring&, std::wstring&) { throw std::runtime_error("provider failed"); });
  throwing.SendEvent();
  EXPECT_EQ(1u, client.Events().size());

  // The process's COM and the client still work afterwards.
  client.AnswerReportEvent(S_OK);
  CZYRInstruAgent(L"After").SendEvent();
  EXPECT_EQ(2u, client.Events().size());
}

TEST(CZYRInstruAgentTest, SingleThreadedCallerSendsAndKeepsItsApartment) {
  ScratchRegKey root;
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}, {L"RuqInstru", L"1"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());

  std::wstring serial;
  ZyrTest::RunInApartment(COINIT_APARTMENTTHREADED, [&] {
    // Read in the same kind of apartment as the provider will use, so the two serial numbers are
    // obtained under equal conditions.
    serial = CBiosInfo().GetSerialNumber();
    CZYRInstruAgent agent(L"Sta");
    agent.AddFieldProvider(ProvideBiosSerialNumber);
    agent.SendEvent();
    // S_FALSE means the thread is still in its single-threaded apartment. S_OK would show that
    // sending had undone the caller's entry. S_FALSE counts as an entry too, so it needs its own
    // CoUninitialize.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(S_FALSE, again);
    if (SUCCEEDED(again)) CoUninitialize();
  });
  const auto events = client.Events();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(serial, ParseEvent(events[0]).Data(L"BiosSerialNumber"));
}

TEST(CZYRInstruAgentTest, PartnerWithoutEventsGetsNothingSent) {
  ScratchRegKey root;
  // The application id is present, so the switch value 0 alone keeps the event back.
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}, {L"RuqInstru", L"0"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  CZYRInstruAgent(L"Quiet").SendEvent();
  EXPECT_TRUE(client.Events().empty());
}

}  // namespace
