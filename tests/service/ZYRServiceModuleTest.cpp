/*
 * Tests how CZYRServiceModule turns calls from the service into reactions on its own thread. A
 * call such as OnStart or OnConnectedStandby signals that thread and returns, and the thread then
 * makes, starts, suspends or stops the apps. The fake apps and the observed module write to one
 * shared journal, reactions in the form "reaction:name=result", and this gives the tests both an
 * order to compare and an entry to wait for. A test calls Make, then usually OnStart, and waits
 * for a reaction before it goes on. Tests that loop over cases call TearDown themselves, so that
 * no thread is left when Make replaces the module.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModuleTestDoubles.h"
#include "ServiceConstants.h"
#include "TestSupport.h"
#include "sync/Thread.h"
#include "ZYRServiceModule.h"

namespace {

using ZyrTest::FakeFactory;
using ZyrTest::Journal;
using ZyrTest::ObservedModule;
using Strings = std::vector<std::string>;

// The longest a single wait may take, not an expected time: a wait ends as soon as its condition
// holds.
constexpr DWORD kReactionMs = 30000;
constexpr DWORD kAuditPhase = 0;
constexpr DWORD kAuditOver = IZYRServiceAuditApp::kOobePhaseOver;

DWORD ElapsedMs(ULONGLONG since) { return static_cast<DWORD>(GetTickCount64() - since); }

// A module over a scratch configuration and a fake factory.
class ModuleTest : public ::testing::Test {
 protected:
  // Replaces journal, factory and module but keeps the configuration. An earlier module must have
  // gone through TearDown first.
  void Make(DWORD auditState) {
    journal = std::make_shared<Journal>();
    factory = std::make_shared<FakeFactory>(auditState, journal);
    CZYRServiceModule::Options options;
    options.registryRoot = config.Root();
    // The callback captures a shared pointer of its own and not the fixture, so a module keeps its
    // factory even after a later Make has replaced the member.
    std::shared_ptr<FakeFactory> made = factory;
    options.createFactory = [made] { return made; };
    module = std::make_shared<ObservedModule>(options, journal);
  }
  // Stops the module, opens blocks that a failed test may have left armed, and only then waits for
  // the threads; a blocked app would otherwise keep the module thread alive. It runs once more
  // after tests that have called it themselves, when module is already null.
  void TearDown() override {
    if (module) module->OnStop();
    // The factory is null in the test that makes none, and the list then holds two null pointers
    // that the loop skips.
    for (auto& app : {factory ? factory->eula : nullptr, factory ? factory->scheduler : nullptr}) {
      if (app) {
        app->preStartBlock.Unblock();
        app->stopBlock.Unblock();
      }
    }
    module.reset();
    EXPECT_TRUE(ZyrTest::WaitFor([] { return CThread::RunningThreadCount() == 0; }, kReactionMs));
  }
  // Waits until the journal holds entry count times.
  bool WaitForEntry(const std::string& entry, size_t count = 1) {
    // Entries stay in the journal, so one that was written earlier satisfies the wait at once. To
    // wait for a repetition, pass a higher count.
    return ZyrTest::WaitFor([&] { return journal->Count(entry) >= count; }, kReactionMs);
  }
  Strings AppCalls() const {
    Strings calls;
    for (const std::string& entry : journal->Entries()) {
      // 5 and 10 are the lengths of the two prefixes. A shorter entry is simply unequal, as
      // compare cuts the range to the text there is.
      if (entry.compare(0, 5, "eula.") == 0 || entry.compare(0, 10, "scheduler.") == 0) calls.push_back(entry);
    }
    return calls;
  }

  // Declared first and therefore destroyed last, after the module that reads from it.
  ZyrTest::ScratchConfig config;
  std::shared_ptr<Journal> journal;
  std::shared_ptr<FakeFactory> factory;
  std::shared_ptr<ObservedModule> module;
};

TEST_F(ModuleTest, FirstStartRunsTheAuditAppAndTheNormalAppsOnlyAfterItsNotice) {
  Make(kAuditPhase);
  ASSERT_EQ(module->OnStart(), 0u);
  ASSERT_TRUE(WaitForEntry("reaction:startAuditApp=0"));
  // The whole journal is compared: the notifier has to be registered before the audit app starts,
  // or an early notice would find nobody to tell.
  EXPECT_EQ(journal->Entries(), (Strings{"factory.CreateAuditApp", "audit.GetState", "audit.RegisterNotifier",
                                         "audit.Start", "reaction:startAuditApp=0"}));
  EXPECT_NE(factory->audit->Notifier(), nullptr);

  // Plays the audit app reporting that its phase is over, which is what releases the normal apps.
  factory->audit->NotifyParent();
  ASSERT_TRUE(WaitForEntry("reaction:startNormalApps=0"));
  // Both apps go through PreStart before either of them gets Start.
  EXPECT_EQ(AppCalls(), (Strings{"eula.PreStart", "scheduler.PreStart", "eula.Start", "scheduler.Start"}));

  const ULONGLONG stopAt = GetTickCount64();
  EXPECT_EQ(module->OnStop(), 0u);
  EXPECT_LT(ElapsedMs(stopAt), 4000u);
  EXPECT_EQ(journal->With("audit.Stop").size(), 1u);
  EXPECT_EQ(AppCalls(), (Strings{"eula.PreStart", "scheduler.PreStart", "eula.Start", "scheduler.Start", "eula.Stop",
                                 "scheduler.Stop"}));
  // The audit app is stopped before the normal apps.
  Strings entries = journal->Entries();
  // Both entries are known to exist from the checks above. For a missing one find would return
  // end(), and the comparison would say nothing about order.
  EXPECT_LT(std::find(entries.begin(), entries.end(), "audit.Stop"),
            std::find(entries.begin(), entries.end(), "eula.Stop"));
}

TEST_F(ModuleTest, StoredOobeStateStartsTheNormalAppsAtOnce) {
  Make(kAuditOver);
  ASSERT_EQ(module->OnStart(), 0u);
  ASSERT_TRUE(WaitForEntry("reaction:startNormalApps=0"));
  // The audit app is asked for its state but neither started nor given a notifier, as nothing is
  // left to wait for.
  EXPECT_FALSE(journal->Has("audit.Start"));
  EXPECT_FALSE(journal->Has("audit.RegisterNotifier"));
  EXPECT_EQ(AppCalls(), (Strings{"eula.PreStart", "scheduler.PreStart", "eula.Start", "scheduler.Start"}));
}

// Standby is a state and not a count. In the last case two offs reach the apps twice, but the
// first on ends the standby, so the second on gives 5023 and reaches no app. In the first case the
// apps get PreStart during standby and then OutofStandby in place of Start.
TEST_F(ModuleTest, ConnectedStandbyHoldsBackAndResumesTheNormalApps) {
  struct Case {
    const char* label;
    Strings steps;  // "off", "on", "normal"; each waits for its reaction
    Strings appCalls;
    Strings standbyResults;
  } cases[] = {
      {"standby before the OOBE phase ends",
       {"off", "normal", "on"},
       {"eula.PreStart", "scheduler.PreStart", "eula.OutofStandby", "scheduler.OutofStandby"},
       {"reaction:inStandby=0", "reaction:outOfStandby=0"}},
      {"monitor on without standby",
       {"normal", "on"},
       {"eula.PreStart", "scheduler.PreStart", "eula.Start", "scheduler.Start"},
       {"reaction:outOfStandby=5023"}},
      {"two offs, two ons",
       {"normal", "off", "off", "on", "on"},
       {"eula.PreStart", "scheduler.PreStart", "eula.Start", "scheduler.Start", "eula.InStandby",
        "scheduler.InStandby", "eula.InStandby", "scheduler.InStandby", "eula.OutofStandby", "scheduler.OutofStandby"},
       {"reaction:inStandby=0", "reaction:inStandby=0", "reaction:outOfStandby=0", "reaction:outOfStandby=5023"}},
  };
  for (const Case& c : cases) {
    Make(kAuditPhase);
    ASSERT_EQ(module->OnStart(), 0u) << c.label;
    ASSERT_TRUE(WaitForEntry("reaction:startAuditApp=0")) << c.label;
    // Count the reactions already seen, so that each step waits for one more. For a second "off",
    // offs is 1 and the wait ends when the journal holds two standby reactions, whatever their
    // results.
    size_t offs = 0, ons = 0;
    for (const std::string& step : c.steps) {
      if (step == "off") {
        EXPECT_EQ(module->OnConnectedStandby(Zyr::Service::kStandbyEntered), 0u);
        ASSERT_TRUE(ZyrTest::WaitFor([&] { return journal->With("reaction:inStandby").size() > offs; }, kReactionMs))
            << c.label;
        ++offs;
      } else if (step == "on") {
        EXPECT_EQ(module->OnConnectedStandby(Zyr::Service::kStandbyLeft), 0u);
        ASSERT_TRUE(ZyrTest::WaitFor([&] { return journal->With("reaction:outOfStandby").size() > ons; }, kReactionMs))
            << c.label;
        ++ons;
      } else {
        // Any step other than "off" and "on" lands here, so a misspelt step would count as the
        // audit app's notice.
        factory->audit->NotifyParent();
        ASSERT_TRUE(WaitForEntry("reaction:startNormalApps=0")) << c.label;
      }
    }
    EXPECT_EQ(AppCalls(), c.appCalls) << c.label;
    Strings results = journal->With("reaction:inStandby");
    Strings outs = journal->With("reaction:outOfStandby");
    // Standby results come first and the others after them, not in the order they happened, and
    // the expected lists are grouped in the same way. The order in time is checked through
    // AppCalls.
    results.insert(results.end(), outs.begin(), outs.end());
    EXPECT_EQ(results, c.standbyResults) << c.label;
    TearDown();
  }
}

TEST_F(ModuleTest, UnknownStandbyArgumentSetsNothing) {
  Make(kAuditOver);
  ASSERT_EQ(module->OnStart(), 0u);
  ASSERT_TRUE(WaitForEntry("reaction:startNormalApps=0"));
  EXPECT_EQ(module->OnConnectedStandby(2), 0u);
  // Stopping first makes the checks for absence final: once the stop reaction is in the journal,
  // no late standby reaction can follow.
  EXPECT_EQ(module->OnStop(), 0u);
  EXPECT_TRUE(journal->Has("reaction:stopApps=0"));
  EXPECT_TRUE(journal->With("reaction:inStandby").empty());
  EXPECT_TRUE(journal->With("reaction:outOfStandby").empty());
}

TEST_F(ModuleTest, StopSignalledTogetherWithAuditWinsAndNoAppIsMade) {
  Make(kAuditPhase);
  // Before the thread exists: the stop event stays set for it.
  EXPECT_EQ(module->OnStop(), 0u);
  // The thread finds the stop signal and the audit signal both set at its first wait. It has to
  // take the stop first, and so no audit app is made.
  ASSERT_EQ(module->OnStart(), 0u);
  ASSERT_TRUE(WaitForEntry("reaction:stopApps=0"));
  ASSERT_TRUE(ZyrTest::WaitFor([] { return CThread::RunningThreadCount() == 0; }, kReactionMs));
  EXPECT_FALSE(journal->Has("factory.CreateAuditApp"));
  EXPECT_TRUE(journal->With("reaction:startAuditApp").empty());
}

TEST_F(ModuleTest, StopRightAfterStartEndsTheModuleThreadBeforeItReturns) {
  // Repeated because the stop may meet the module thread at a different point of its start in each
  // round.
  for (int round = 0; round < 10; ++round) {
    Make(kAuditOver);
    ASSERT_EQ(module->OnStart(), 0u) << round;
    const ULONGLONG at = GetTickCount64();
    EXPECT_EQ(module->OnStop(), 0u) << round;
    // Ended within the first of the four waits, and with it every app it started.
    EXPECT_LT(ElapsedMs(at), CThread::kStopWaitMs) << round;
    // Read directly and not waited for: the thread must have ended by the time OnStop returns.
    EXPECT_EQ(CThread::RunningThreadCount(), 0) << round;
    TearDown();
  }
}

TEST_F(ModuleTest, ControlHandlerPathsDoNotWaitForARunningReaction) {
  Make(kAuditPhase);
  // Armed before the start, so that the first PreStart call is certain to be held.
  factory->eula->preStartBlock.Arm();
  ASSERT_EQ(module->OnStart(), 0u);
  ASSERT_TRUE(WaitForEntry("reaction:startAuditApp=0"));
  factory->audit->NotifyParent();
  // The normal-start reaction now holds the module mutex inside PreStart.
  ASSERT_TRUE(WaitForEntry("eula.PreStart"));

  // Unblock comes later on this same thread. A call that waited for the running reaction would
  // therefore never return, and the limit of one second is generous for one that does not.
  ULONGLONG at = GetTickCount64();
  EXPECT_EQ(module->OnSessionChange(), 0u);
  EXPECT_LT(ElapsedMs(at), 1000u);
  EXPECT_TRUE(journal->Has("audit.UserSessionChange"));
  at = GetTickCount64();
  EXPECT_EQ(module->OnConnectedStandby(Zyr::Service::kStandbyEntered), 0u);
  EXPECT_LT(ElapsedMs(at), 1000u);
  // The standby has been signalled but not handled, since the module thread is still held in
  // PreStart.
  EXPECT_FALSE(journal->Has("reaction:inStandby=0"));

  factory->eula->preStartBlock.Unblock();
  ASSERT_TRUE(WaitForEntry("reaction:inStandby=0"));
  // The standby that came in during the normal start reaches the apps it started.
  EXPECT_EQ(AppCalls(), (Strings{"eula.PreStart", "scheduler.PreStart", "eula.Start", "scheduler.Start",
                                 "eula.InStandby", "scheduler.InStandby"}));
}

TEST_F(ModuleTest, SessionChangeBeforeAnyAuditAppIsHarmless) {
  Make(kAuditPhase);
  EXPECT_EQ(module->OnSessionChange(), 0u);
  // Starts as true, so the false expected below must have been written by the module.
  bool safeMode = true;
  EXPECT_EQ(module->OnSafeMode(&safeMode), 0u);
  EXPECT_FALSE(safeMode);
  EXPECT_TRUE(journal->Entries().empty());
}

TEST_F(ModuleTest, AppsThatCannotBeMadeLeaveTheServiceIdle) {
  struct Case {
    const char* label;
    DWORD auditState;
    FakeFactory::Audit audit;
    bool schedulerFails;
    // 1359 is the decimal value of ERROR_INTERNAL_ERROR. A factory that fails and one that returns
    // nothing lead to the same result.
    std::string reaction;
  } cases[] = {
      {"audit app fails", kAuditPhase, FakeFactory::Audit::kFails, false, "reaction:startAuditApp=1359"},
      {"audit app empty", kAuditPhase, FakeFactory::Audit::kEmpty, false, "reaction:startAuditApp=1359"},
      {"scheduler app fails", kAuditOver, FakeFactory::Audit::kMade, true, "reaction:startNormalApps=1359"},
  };
  for (const Case& c : cases) {
    Make(c.auditState);
    // Set between Make and OnStart, because the module thread reads these settings when it makes
    // the apps.
    factory->auditResult = c.audit;
    factory->schedulerFails = c.schedulerFails;
    ASSERT_EQ(module->OnStart(), 0u) << c.label;
    ASSERT_TRUE(WaitForEntry(c.reaction)) << c.label;
    EXPECT_TRUE(AppCalls().empty()) << c.label;
    EXPECT_EQ(module->OnStop(), 0u) << c.label;
    EXPECT_TRUE(journal->Has("reaction:stopApps=0")) << c.label;
    // The released EULA app is not stopped: it was never started.
    EXPECT_TRUE(AppCalls().empty()) << c.label;
    TearDown();
  }
}

TEST_F(ModuleTest, WithoutAFactoryTheModuleThreadNeverStarts) {
  // Make is not used here, so the factory member stays null.
  journal = std::make_shared<Journal>();
  CZYRServiceModule::Options options;
  options.registryRoot = config.Root();
  options.createFactory = [] { return std::shared_ptr<IZYRServiceAppFactory>(); };
  module = std::make_shared<ObservedModule>(options, journal);
  EXPECT_EQ(module->OnStart(), static_cast<DWORD>(ERROR_INTERNAL_ERROR));
  EXPECT_EQ(CThread::RunningThreadCount(), 0);
  // OnStop must also answer 0 when there is no thread to stop.
  EXPECT_EQ(module->OnStop(), 0u);
}

TEST_F(ModuleTest, ModuleOutlivesABoundedStopWhileAnAppStillStops) {
  Make(kAuditOver);
  // Holds the scheduler app in its stop, which keeps the module thread busy past the time OnStop
  // is willing to wait.
  factory->scheduler->stopBlock.Arm();
  ASSERT_EQ(module->OnStart(), 0u);
  ASSERT_TRUE(WaitForEntry("reaction:startNormalApps=0"));

  const ULONGLONG stopAt = GetTickCount64();
  EXPECT_EQ(module->OnStop(), 0u);
  const DWORD bound = CThread::kStopWaitMs * CThread::kStopWaitCount;
  // The full number of waits has to pass before OnStop gives up. The 200 ms allow for imprecise
  // timers.
  EXPECT_GE(ElapsedMs(stopAt) + 200, bound);
  EXPECT_EQ(CThread::RunningThreadCount(), 1);

  // Its owner lets go; the thread still uses it.
  std::weak_ptr<ObservedModule> watch = module;
  // The weak pointer does not keep the module alive, so from here only the running thread's own
  // reference does.
  module.reset();
  EXPECT_FALSE(journal->Has("module destroyed"));
  EXPECT_FALSE(watch.expired());

  factory->scheduler->stopBlock.Unblock();
  ASSERT_TRUE(ZyrTest::WaitFor([] { return CThread::RunningThreadCount() == 0; }, kReactionMs));
  // Checked without a further wait: the module must be destroyed before its thread drops out of
  // the running count.
  EXPECT_TRUE(journal->Has("module destroyed"));
  EXPECT_TRUE(journal->Has("reaction:stopApps=0"));
}

}  // namespace
