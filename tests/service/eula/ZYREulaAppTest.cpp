/*
 * Runs the EULA app against an in-memory store and a configuration that knows one partner value,
 * to pin down when it accepts silently and what it then saves. Each test builds a store, hands it
 * to the app, calls the app's operations and reads the result back from the store's fields. Most
 * of the tests replace the sending of the event by a counter; the last one lets the real event go
 * out and parses what the cloud client received. The order of writes matters throughout, because
 * the acceptance details have to be in the store before the state is.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CloudClientStandIn.h"
#include "InstruTestSupport.h"
#include "config/ZYRConfig.h"
#include "eula/ZYREulaApp.h"

namespace {

// An in-memory store whose reads and writes can be made to fail.
class MemoryStore : public IPersistenceOobeEula {
 public:
  bool hasState = false;
  // Handed out only while hasState is true, so a case can tell a stored 0 from nothing stored.
  int eulaState = 0;
  bool failReads = false;
  bool failStateWrite = false;
  bool failDetailWrite = false;
  // Counts attempts, including those that failStateWrite turns down, whereas the list of names
  // below holds successes only.
  int stateWrites = 0;
  // The names of the successful writes, in order.
  std::vector<std::wstring> written;
  std::map<std::wstring, std::wstring> eula;

  int GetOobeState(int&) override { return ERROR_NOT_FOUND; }
  int SetOobeState(int) override { return 0; }
  int GetOobeParameter(const std::wstring&, std::wstring&) override { return ERROR_NOT_FOUND; }
  int SetOobeParameter(const std::wstring&, const std::wstring&) override { return 0; }
  int GetEulaParameter(const std::wstring& key, std::wstring& value) override {
    auto it = eula.find(key);
    if (it == eula.end()) return ERROR_NOT_FOUND;
    value = it->second;
    return 0;
  }
  // A refused write leaves neither a value nor a name behind, so the app sees a store that did not
  // change.
  int SetEulaParameter(const std::wstring& key, const std::wstring& value) override {
    if (failDetailWrite) return ERROR_CANTWRITE;
    eula[key] = value;
    written.push_back(key);
    return 0;
  }
  int GetDatabaseJson(std::wstring&) override { return 0; }
  int InitializeDatabase() override { return 0; }
  int GetEulaState(int& state) override {
    // Checked before hasState, so an unreadable store gives a read error even when a state is
    // present, and not the answer for an empty one.
    if (failReads) return ERROR_CANTREAD;
    if (!hasState) return ERROR_NOT_FOUND;
    state = eulaState;
    return 0;
  }
  int SetEulaState(int state) override {
    // Counted before the failure check: the "save fails" case expects 2 attempts and no stored
    // state.
    ++stateWrites;
    if (failStateWrite) return ERROR_CANTWRITE;
    hasState = true;
    eulaState = state;
    written.push_back(L"eulastate");
    return 0;
  }
};

// The partner's jeula value; null: missing everywhere.
class JeulaConfig : public CZYRRegConfig {
 public:
  explicit JeulaConfig(const wchar_t* jeula) : jeula_(jeula) {}
  int GetPartnerSetting(const std::wstring& valueName, std::wstring& value, const std::wstring&) override {
    // The name is compared exactly, and a request for another setting fails like a missing value.
    if (valueName != L"jeula" || jeula_ == nullptr) return ERROR_CANTREAD;
    value = jeula_;
    return 0;
  }

 private:
  // Only the pointer is kept, so the text must outlive this object. The tests pass string
  // literals.
  const wchar_t* jeula_;
};

class CountingEulaApp : public CZYREulaApp {
 public:
  using CZYREulaApp::CZYREulaApp;
  int events = 0;

 protected:
  // Replaces the real sending, so these tests need no cloud client and can count how often the app
  // reports an acceptance.
  void sendActivationEvent() override { ++events; }
};

TEST(CZYREulaApp, TheJointEulaValueDecidesTheSilentAcceptance) {
  struct Case {
    const wchar_t* jeula;
    bool accepted;
  };
  // The accepted texts are those whose leading number is 1: "1x" and "01" give 1, "-1" gives -1,
  // and "true" has no number at all. The comparison is with 1, so "2" is refused too.
  const Case cases[] = {
      {L"1", true},     {L" 1", true},     {L"+1", true},     {L"1x", true},   {L"01", true},
      {L"0", false},    {L"2", false},     {L"-1", false},    {L"true", false}, {L"yes", false},
      {L"", false},     {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jeula ? c.jeula : L"(missing)");
    MemoryStore store;
    CountingEulaApp app(&store, std::make_shared<JeulaConfig>(c.jeula));
    // The clock is read on both sides of the call, so the stored time can be checked without
    // knowing the exact second.
    const long long before = static_cast<long long>(time(nullptr));
    EXPECT_EQ(0u, app.Start());
    const long long after = static_cast<long long>(time(nullptr));
    // Compares two truth values, so a refused case also fails if the state was stored as accepted.
    EXPECT_EQ(c.accepted, store.hasState && store.eulaState == 1);
    EXPECT_EQ(c.accepted ? 1 : 0, app.events);
    if (!c.accepted) {
      EXPECT_EQ(0, store.stateWrites);
      EXPECT_TRUE(store.eula.empty());
      continue;
    }
    // The index operator adds an empty entry for a missing key, so a detail that was never saved
    // shows up as a mismatch.
    EXPECT_EQ(L"JEula", store.eula[L"acceptancetype"]);
    // The details first: a state is never stored without them.
    const std::vector<std::wstring> order = {L"acceptedtime", L"acceptancetype", L"eulastate"};
    EXPECT_EQ(order, store.written);
    long long accepted = std::stoll(store.eula[L"acceptedtime"]);
    EXPECT_GE(accepted, before);
    EXPECT_LE(accepted, after);
  }
}

// Start and OutofStandby go through the same check, so the two calls on one app act as two starts.
// With nothing stored, the first writes state 1 and sends one event, and the second finds the 1
// and does nothing, which gives 1 and 1.
TEST(CZYREulaApp, TheStoredStateDecidesWhetherAnythingIsWritten) {
  struct Case {
    const char* name;
    bool hasState;
    int state;
    bool failReads;
    bool failStateWrite;
    bool failDetailWrite;
    int stateWrites;  // over two starts
    int events;
  };
  const Case cases[] = {
      {"already accepted", true, 1, false, false, false, 0, 0},
      {"stored as not accepted", true, 0, false, false, false, 1, 1},
      {"nothing stored", false, 0, false, false, false, 1, 1},
      // An unreadable store counts as not accepted: written again each time.
      {"store unreadable", true, 1, true, false, false, 2, 2},
      // A failed save is tried again and is not reported as an acceptance.
      {"save fails", false, 0, false, true, false, 2, 0},
      // Without its details the state is not stored: the next start tries again.
      {"details save fails", false, 0, false, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    store.hasState = c.hasState;
    store.eulaState = c.state;
    store.failReads = c.failReads;
    store.failStateWrite = c.failStateWrite;
    store.failDetailWrite = c.failDetailWrite;
    CountingEulaApp app(&store, std::make_shared<JeulaConfig>(L"1"));
    EXPECT_EQ(0u, app.Start());
    EXPECT_EQ(0u, app.OutofStandby());
    EXPECT_EQ(c.stateWrites, store.stateWrites);
    EXPECT_EQ(c.events, app.events);
  }
}

// The store is empty and the partner value is "1", just the conditions under which Start would
// accept. Zero writes therefore show that these operations do not run the check.
TEST(CZYREulaApp, TheOtherOperationsOnlySucceed) {
  MemoryStore store;
  CountingEulaApp app(&store, std::make_shared<JeulaConfig>(L"1"));
  EXPECT_EQ(0u, app.PreStart());
  EXPECT_EQ(0u, app.InStandby());
  EXPECT_EQ(0u, app.Stop());
  EXPECT_EQ(0, store.stateWrites);
  EXPECT_EQ(0, app.events);
}

TEST(CZYREulaApp, TheActivationEventReachesTheCloudClientOnceWithItsFields) {
  // Locals are destroyed in reverse order, so the app and the client are gone before the registry
  // key they were set up with.
  ZyrTest::ScratchRegKey root;
  ZyrTest::SeedPartner(root.Get(), L"12", {{L"RuqInstruAppID", L"app-12"}, {L"RuqInstru", L"1"}});
  ZyrTest::ScopedInstruRegistry registry(root.Get());
  ZyrTest::CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  MemoryStore store;
  // The plain class and not the counting one, so the real event is built and sent.
  CZYREulaApp app(&store, std::make_shared<JeulaConfig>(L"1"));
  EXPECT_EQ(0u, app.Start());
  // The store now holds the acceptance, so this second pass must not send the event again.
  EXPECT_EQ(0u, app.OutofStandby());

  const auto events = client.Events();
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(1u, events.size());
  const ZyrTest::ParsedEvent event = ZyrTest::ParseEvent(events[0]);
  ASSERT_TRUE(event.valid);
  EXPECT_EQ(L"Activation", event.Data(L"EventName"));
  EXPECT_EQ(L"Success", event.Data(L"EventState"));
  // Spelled differently from the "JEula" that goes into the store as the acceptance type; the two
  // texts are not interchangeable.
  EXPECT_EQ(L"Jeula", event.Data(L"EventType"));
  EXPECT_EQ(L"CommandLine", event.Data(L"EventSource"));
  EXPECT_EQ(L"12", event.Data(L"AffID"));
  for (const wchar_t* provided : {L"VekVersion", L"LocaleName", L"SoftwareDeviceTag", L"ResellerID", L"EventVersion",
                                  L"BiosSerialNumber", L"PackageInfo", L"DatabaseContents", L"PartnerConfiguration"}) {
    // Only presence is checked, since these values depend on the machine. The names are plain
    // ASCII, so narrowing them character by character for the message loses nothing.
    EXPECT_NE(L"<missing>", event.Data(provided)) << std::string(provided, provided + wcslen(provided));
  }
}

}  // namespace
