/*
 * Checks how CZyrRuqInterface asks the cloud client for application information and takes the
 * device id out of the JSON reply. The application id comes from seeded partner settings,
 * getAppInfo reports the client's reply or an error, and GetDeviceID looks for a deviceid member
 * in the reply's objects. Failed calls must leave the caller's string as it was. The last two
 * tests check that the object's COM entry is balanced, both on a thread already in an apartment
 * and on one that isn't.
 */
#include "instru/ZyrRuqInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ApartmentThread.h"
#include "CloudClientStandIn.h"
#include "InstruTestSupport.h"

namespace {

using ZyrTest::CloudClientStandIn;
using ZyrTest::ScratchRegKey;
using ZyrTest::ScopedInstruRegistry;
using ZyrTest::SeedPartner;

TEST(CZyrRuqInterfaceTest, DeviceIdIsTheFirstDeviceidMemberOfTheReply) {
  struct Case {
    const char* label;
    const wchar_t* reply;
    int expected;
    const wchar_t* expectedId;  // the output's text afterwards
  } cases[] = {
      {"one object", L"[{\"deviceid\":\"D-1\"}]", 0, L"D-1"},
      {"in the second object", L"[{\"appid\":\"x\"},{\"deviceid\":\"D-2\",\"other\":\"y\"}]", 0, L"D-2"},
      {"first of two", L"[{\"deviceid\":\"first\"},{\"deviceid\":\"second\"}]", 0, L"first"},
      {"empty id", L"[{\"deviceid\":\"\"}]", 0, L""},
      {"no deviceid member", L"[{\"appid\":\"x\"}]", 1627, L"unchanged"},
      {"empty array", L"[]", 1627, L"unchanged"},
      {"not an array", L"{\"deviceid\":\"D-3\"}", 1627, L"unchanged"},
      {"not JSON", L"deviceid=D-4", 1627, L"unchanged"},
      {"empty reply", L"", 1627, L"unchanged"},
      {"number, not a text", L"[{\"deviceid\":5}]", 1627, L"unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey root;
    // No RuqInstru switch is seeded, so asking for the device id doesn't depend on events being
    // turned on.
    SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app-5"}});
    ScopedInstruRegistry registry(root.Get());
    CloudClientStandIn client;
    ASSERT_EQ(S_OK, client.RegisterResult());
    client.Reply(c.reply);

    CZyrRuqInterface ruq;
    // The preset text shows whether the output was touched: the empty id must replace it, and a
    // failure must not.
    std::wstring id = L"unchanged";
    EXPECT_EQ(c.expected, ruq.GetDeviceID(id));
    EXPECT_EQ(std::wstring(c.expectedId), id);
  }
}

TEST(CZyrRuqInterfaceTest, RequestNamesTheApplicationAndTheGetOperation) {
  ScratchRegKey root;
  // The quotes in the id check that it is escaped when placed in the request: each one must reach
  // the client with a backslash before it.
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app \"5\""}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  client.Reply(L"[{\"deviceid\":\"D\"}]");

  CZyrRuqInterface ruq;
  std::wstring id;
  ASSERT_EQ(0, ruq.GetDeviceID(id));
  const auto calls = client.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("RequestAppInfo", calls[0].operation);
  EXPECT_EQ(L"{\"application_id\":\"app \\\"5\\\"\",\"op\":\"GET\"}", calls[0].text);
}

TEST(CZyrRuqInterfaceTest, FailuresOfTheClientOrTheSettings) {
  struct Case {
    const char* label;
    bool appId;
    HRESULT refuseCreation;
    HRESULT appInfoAnswer;
    // The code from getAppInfo. GetDeviceID reduces the same failures to 1627, whatever this
    // column says.
    int expectedAppInfo;
    size_t expectedCalls;
  } cases[] = {
      {"client refuses creation", true, E_ACCESSDENIED, S_OK, static_cast<int>(TYPE_E_CANTLOADLIBRARY), 0},
      {"no application id", false, S_OK, S_OK, 1627, 0},
      {"client call fails", true, S_OK, E_FAIL, 1627, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey root;
    SeedPartner(root.Get(), L"12", {});
    // Seeding a second time adds the id to the partner created above, so the partner itself exists
    // in both variants.
    if (c.appId) SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}});
    ScopedInstruRegistry registry(root.Get());
    CloudClientStandIn client;
    ASSERT_EQ(S_OK, client.RegisterResult());
    // A usable reply is ready in each case, so a failure can't be put down to bad JSON.
    client.Reply(L"[{\"deviceid\":\"D\"}]");
    if (c.refuseCreation != S_OK) client.RefuseCreation(c.refuseCreation);
    client.AnswerAppInfo(c.appInfoAnswer);

    CZyrRuqInterface ruq;
    std::wstring reply = L"unchanged";
    EXPECT_EQ(c.expectedAppInfo, ruq.getAppInfo(reply));
    EXPECT_EQ(L"unchanged", reply);
    std::wstring id = L"unchanged";
    EXPECT_EQ(1627, ruq.GetDeviceID(id));
    EXPECT_EQ(L"unchanged", id);
    // getAppInfo and GetDeviceID make one call apiece when they get that far, hence the doubling.
    // Without an application id neither reaches the client.
    EXPECT_EQ(c.expectedCalls * 2, client.Calls().size());
  }
}

TEST(CZyrRuqInterfaceTest, SingleThreadedCallerKeepsItsApartment) {
  ScratchRegKey root;
  SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app"}});
  ScopedInstruRegistry registry(root.Get());
  CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  client.Reply(L"[{\"deviceid\":\"D-sta\"}]");

  ZyrTest::RunInApartment(COINIT_APARTMENTTHREADED, [] {
    {
      // The inner block destroys the object before the apartment is probed, so its exit from COM
      // is part of what is checked.
      CZyrRuqInterface ruq;
      std::wstring id;
      EXPECT_EQ(0, ruq.GetDeviceID(id));
      EXPECT_EQ(L"D-sta", id);
    }
    // The thread's own entry is still there: entering again only counts up.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(S_FALSE, again);
    if (SUCCEEDED(again)) CoUninitialize();
  });
}

TEST(CZyrRuqInterfaceTest, LeavesComAgainOnAThreadWithoutIt) {
  std::thread thread([] {
    {
      CZyrRuqInterface ruq;
      std::wstring appId;
      // The result is ignored because no settings are seeded here; the call just puts the object
      // to use before it is destroyed.
      ruq.GetAppID(appId);
    }
    // The object's own entry was its only one: the thread is out of COM.
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A leftover entry would show up here as S_FALSE for the same apartment type or as
    // RPC_E_CHANGED_MODE for a multithreaded one.
    EXPECT_EQ(S_OK, entered);
    if (SUCCEEDED(entered)) CoUninitialize();
  });
  // Destroying a std::thread that is still joinable ends the process, so the join is required.
  thread.join();
}

}  // namespace
