#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "config/ZYRConfig.h"
#include "eula/ZYREulaApp.h"

namespace {

// An in-memory store whose reads and writes can be made to fail.
class MemoryStore : public IPersistenceOobeEula {
 public:
  bool hasState = false;
  int eulaState = 0;
  bool failReads = false;
  bool failStateWrite = false;
  int stateWrites = 0;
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
  int SetEulaParameter(const std::wstring& key, const std::wstring& value) override {
    eula[key] = value;
    return 0;
  }
  int GetDatabaseJson(std::wstring&) override { return 0; }
  int InitializeDatabase() override { return 0; }
  int GetEulaState(int& state) override {
    if (failReads) return ERROR_CANTREAD;
    if (!hasState) return ERROR_NOT_FOUND;
    state = eulaState;
    return 0;
  }
  int SetEulaState(int state) override {
    ++stateWrites;
    if (failStateWrite) return ERROR_CANTWRITE;
    hasState = true;
    eulaState = state;
    return 0;
  }
};

// The partner's jeula value; null: missing everywhere.
class JeulaConfig : public CZYRRegConfig {
 public:
  explicit JeulaConfig(const wchar_t* jeula) : jeula_(jeula) {}
  int GetPartnerSetting(const std::wstring& valueName, std::wstring& value, const std::wstring&) override {
    if (valueName != L"jeula" || jeula_ == nullptr) return ERROR_CANTREAD;
    value = jeula_;
    return 0;
  }

 private:
  const wchar_t* jeula_;
};

class CountingEulaApp : public CZYREulaApp {
 public:
  using CZYREulaApp::CZYREulaApp;
  int events = 0;

 protected:
  void sendActivationEvent() override { ++events; }
};

TEST(CZYREulaApp, TheJointEulaValueDecidesTheSilentAcceptance) {
  struct Case {
    const wchar_t* jeula;
    bool accepted;
  };
  const Case cases[] = {
      {L"1", true},     {L" 1", true},     {L"+1", true},     {L"1x", true},   {L"01", true},
      {L"0", false},    {L"2", false},     {L"-1", false},    {L"true", false}, {L"yes", false},
      {L"", false},     {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jeula ? c.jeula : L"(missing)");
    MemoryStore store;
    CountingEulaApp app(&store, std::make_shared<JeulaConfig>(c.jeula));
    const long long before = static_cast<long long>(time(nullptr));
    EXPECT_EQ(0u, app.Start());
    const long long after = static_cast<long long>(time(nullptr));
    EXPECT_EQ(c.accepted, store.hasState && store.eulaState == 1);
    EXPECT_EQ(c.accepted ? 1 : 0, app.events);
    if (!c.accepted) {
      EXPECT_EQ(0, store.stateWrites);
      EXPECT_TRUE(store.eula.empty());
      continue;
    }
    EXPECT_EQ(L"JEula", store.eula[L"acceptancetype"]);
    long long accepted = std::stoll(store.eula[L"acceptedtime"]);
    EXPECT_GE(accepted, before);
    EXPECT_LE(accepted, after);
  }
}

TEST(CZYREulaApp, TheStoredStateDecidesWhetherAnythingIsWritten) {
  struct Case {
    const char* name;
    bool hasState;
    int state;
    bool failReads;
    bool failStateWrite;
    int stateWrites;  // over two starts
    int events;
  };
  const Case cases[] = {
      {"already accepted", true, 1, false, false, 0, 0},
      {"stored as not accepted", true, 0, false, false, 1, 1},
      {"nothing stored", false, 0, false, false, 1, 1},
      // An unreadable store counts as not accepted: written again each time.
      {"store unreadable", true, 1, true, false, 2, 2},
      // A failed save is tried again and is not reported as an acceptance.
      {"save fails", false, 0, false, true, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    store.hasState = c.hasState;
    store.eulaState = c.state;
    store.failReads = c.failReads;
    store.failStateWrite = c.failStateWrite;
    CountingEulaApp app(&store, std::make_shared<JeulaConfig>(L"1"));
    EXPECT_EQ(0u, app.Start());
    EXPECT_EQ(0u, app.OutofStandby());
    EXPECT_EQ(c.stateWrites, store.stateWrites);
    EXPECT_EQ(c.events, app.events);
  }
}

TEST(CZYREulaApp, TheOtherOperationsOnlySucceed) {
  MemoryStore store;
  CountingEulaApp app(&store, std::make_shared<JeulaConfig>(L"1"));
  EXPECT_EQ(0u, app.PreStart());
  EXPECT_EQ(0u, app.InStandby());
  EXPECT_EQ(0u, app.Stop());
  EXPECT_EQ(0, store.stateWrites);
  EXPECT_EQ(0, app.events);
}

}  // namespace
