#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "TestSupport.h"
#include "sync/Thread.h"
#include "system/UniqueHandle.h"

namespace {

// What the test observes; outlives the thread object.
struct Probe {
  std::atomic<int> runs{0};
  std::atomic<int> bodiesEnded{0};
  std::atomic<int> triggers{0};
  std::atomic<bool> destroyed{false};
  std::atomic<DWORD> bodyThreadId{0};
  std::atomic<DWORD> destroyedOnThreadId{0};
  std::atomic<HRESULT> staInitResult{S_OK};
  // Refuses the next start of the COM apartment with this, once.
  std::atomic<HRESULT> comRefusal{S_OK};
  // The body first waits for its own thread's end and keeps the answer.
  bool waitOnItself = false;
  std::atomic<int> selfWaitAnswer{-1};
  std::atomic<DWORD> selfWaitMs{0};
  Halden::UniqueHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

enum class Body { Cooperative, IgnoresExit, Throws };

class TestThread : public CThread {
 public:
  TestThread(std::shared_ptr<Probe> probe, Body body, bool useCom)
      : CThread(useCom), probe_(std::move(probe)), body_(body) {}
  ~TestThread() override {
    Stop();
    probe_->destroyedOnThreadId = GetCurrentThreadId();
    probe_->destroyed = true;
  }
  void ResetExit() { ResetEvent(exit_.Get()); }

 protected:
  void ThreadProc() override {
    // As the service's bodies do first.
    const std::wstring name = GetName();
    probe_->bodyThreadId = GetCurrentThreadId();
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    probe_->staInitResult = hr;
    if (SUCCEEDED(hr)) CoUninitialize();
    if (probe_->waitOnItself) {
      const ULONGLONG start = GetTickCount64();
      probe_->selfWaitAnswer = WaitForEnd(5000) ? 1 : 0;
      probe_->selfWaitMs = static_cast<DWORD>(GetTickCount64() - start);
    }
    ++probe_->runs;
    switch (body_) {
      case Body::Cooperative:
        WaitForSingleObject(exit_.Get(), INFINITE);
        break;
      case Body::IgnoresExit:
        WaitForSingleObject(probe_->release.Get(), INFINITE);
        break;
      case Body::Throws:
        ++probe_->bodiesEnded;
        throw std::runtime_error("body failed");
    }
    // Uses its own object after the owner may have dropped it.
    lastRunSeen_ = probe_->runs;
    ++probe_->bodiesEnded;
  }
  void TriggerThreadProcExit() override {
    ++probe_->triggers;
    SetEvent(exit_.Get());
  }
  HRESULT EnterComApartment() override {
    const HRESULT refusal = probe_->comRefusal.exchange(S_OK);
    if (FAILED(refusal)) return refusal;
    return CThread::EnterComApartment();
  }

 private:
  std::shared_ptr<Probe> probe_;
  Body body_;
  int lastRunSeen_ = 0;
  Halden::UniqueHandle exit_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

DWORD ElapsedMs(ULONGLONG since) { return static_cast<DWORD>(GetTickCount64() - since); }

// Less than this, and a Stop returned because the thread ended, not because
// it gave up waiting (with room for a loaded test machine).
constexpr DWORD kEndedInTime = CThread::kStopWaitMs * (CThread::kStopWaitCount - 1);

TEST(CThread, StartWhileRunningKeepsTheOneThreadAndItsName) {
  auto probe = std::make_shared<Probe>();
  auto thread = std::make_shared<TestThread>(probe, Body::Cooperative, false);
  ASSERT_EQ(thread->Start(L"first"), 0u);
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->runs == 1; }, 30000));
  EXPECT_EQ(thread->Start(L"second"), 0u);
  EXPECT_EQ(thread->GetName(), L"first");
  thread->Stop();
  EXPECT_EQ(probe->bodiesEnded, 1);
  EXPECT_FALSE(ZyrTest::WaitFor([&] { return probe->runs > 1; }, 300));
}

TEST(CThread, StopEndsTheBodyPromptlyAndStartRunsItAgain) {
  auto probe = std::make_shared<Probe>();
  auto thread = std::make_shared<TestThread>(probe, Body::Cooperative, false);
  for (int cycle = 1; cycle <= 3; ++cycle) {
    thread->ResetExit();
    ASSERT_EQ(thread->Start(L"ZYRScheduler"), 0u) << cycle;
    ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->runs == cycle; }, 30000)) << cycle;
    ULONGLONG start = GetTickCount64();
    thread->Stop();
    EXPECT_LT(ElapsedMs(start), kEndedInTime) << cycle;
    EXPECT_EQ(probe->bodiesEnded, cycle);
  }
  EXPECT_EQ(probe->triggers, 3);
}

TEST(CThread, StopRightAfterStartEndsTheThreadBeforeItReturns) {
  // The stop comes before the body has read its name; it must not hold the
  // body back until its waits run out.
  for (bool useCom : {false, true}) {
    for (int round = 0; round < 10; ++round) {
      const long before = CThread::RunningThreadCount();
      auto probe = std::make_shared<Probe>();
      auto thread = std::make_shared<TestThread>(probe, Body::Cooperative, useCom);
      ASSERT_EQ(thread->Start(L"quick"), 0u);
      const ULONGLONG start = GetTickCount64();
      thread->Stop();
      // Ended within the first of the four waits.
      EXPECT_LT(ElapsedMs(start), CThread::kStopWaitMs) << useCom << " round " << round;
      EXPECT_EQ(CThread::RunningThreadCount(), before) << useCom << " round " << round;
      EXPECT_EQ(probe->bodiesEnded, 1) << useCom << " round " << round;
    }
  }
}

TEST(CThread, StopOfAThreadNeverStartedReturnsAtOnce) {
  auto probe = std::make_shared<Probe>();
  auto thread = std::make_shared<TestThread>(probe, Body::Cooperative, false);
  ULONGLONG start = GetTickCount64();
  thread->Stop();
  EXPECT_LT(ElapsedMs(start), 500u);
  EXPECT_EQ(probe->triggers, 1);
  EXPECT_EQ(probe->runs, 0);
}

TEST(CThread, StopGivesUpAfterFourWaitsAndTheObjectOutlivesItsThread) {
  auto probe = std::make_shared<Probe>();
  auto thread = std::make_shared<TestThread>(probe, Body::IgnoresExit, false);
  ASSERT_EQ(thread->Start(L"stubborn"), 0u);
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->runs == 1; }, 30000));

  ULONGLONG start = GetTickCount64();
  thread->Stop();
  DWORD elapsed = ElapsedMs(start);
  const DWORD bound = CThread::kStopWaitMs * CThread::kStopWaitCount;
  EXPECT_GE(elapsed, bound - 200);
  EXPECT_LT(elapsed, bound + 1500);
  // Never killed: the body is still there.
  EXPECT_EQ(probe->bodiesEnded, 0);

  // The owner lets go while the thread still runs: the object stays alive.
  thread.reset();
  EXPECT_FALSE(probe->destroyed);

  SetEvent(probe->release.Get());
  start = GetTickCount64();
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->destroyed.load(); }, 30000));
  // The last reference went on the worker thread; its destructor's Stop
  // did not wait for the thread it runs on.
  EXPECT_LT(ElapsedMs(start), kEndedInTime);
  EXPECT_EQ(probe->bodiesEnded, 1);
  EXPECT_EQ(probe->destroyedOnThreadId, probe->bodyThreadId);
}

TEST(CThread, StartRefusesAnObjectNotOwnedByASharedPointer) {
  auto probe = std::make_shared<Probe>();
  {
    TestThread thread(probe, Body::Cooperative, false);
    EXPECT_EQ(thread.Start(L"unowned"), static_cast<DWORD>(ERROR_INVALID_STATE));
  }
  EXPECT_EQ(probe->runs, 0);
}

TEST(CThread, BodyRunsInTheApartmentItAskedFor) {
  struct Case {
    bool useCom;
    HRESULT staInitInBody;
  } cases[] = {
      {true, RPC_E_CHANGED_MODE},  // already in the multithreaded apartment
      {false, S_OK},
  };
  for (const Case& c : cases) {
    auto probe = std::make_shared<Probe>();
    auto thread = std::make_shared<TestThread>(probe, Body::Cooperative, c.useCom);
    ASSERT_EQ(thread->Start(L"com"), 0u);
    ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->runs == 1; }, 30000));
    thread->Stop();
    EXPECT_EQ(probe->staInitResult, c.staInitInBody) << c.useCom;
  }
}

TEST(CThread, BodyThatThrowsEndsItsThreadAndCanRunAgain) {
  auto probe = std::make_shared<Probe>();
  auto thread = std::make_shared<TestThread>(probe, Body::Throws, true);
  for (int cycle = 1; cycle <= 2; ++cycle) {
    ASSERT_EQ(thread->Start(L"thrower"), 0u);
    ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->bodiesEnded == cycle; }, 30000));
    ULONGLONG start = GetTickCount64();
    thread->Stop();
    EXPECT_LT(ElapsedMs(start), kEndedInTime);
  }
  EXPECT_EQ(probe->runs, 2);
}

TEST(CThread, WaitForEndAnswersWhetherTheThreadIsGoneAlsoForOneThatNeverReachedItsBody) {
  auto probe = std::make_shared<Probe>();
  probe->comRefusal = E_OUTOFMEMORY;
  probe->waitOnItself = true;
  auto thread = std::make_shared<TestThread>(probe, Body::IgnoresExit, true);
  ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(thread->WaitForEnd(5000));  // never started
  EXPECT_LT(ElapsedMs(start), 500u);

  // Refused its apartment: the thread ends without entering its body.
  ASSERT_EQ(thread->Start(L"refused"), 0u);
  EXPECT_TRUE(thread->WaitForEnd(30000));
  EXPECT_EQ(probe->runs, 0);

  ASSERT_EQ(thread->Start(L"awaited"), 0u);
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->runs == 1; }, 30000));
  // Its own end is not something a thread can wait for.
  EXPECT_EQ(probe->selfWaitAnswer, 0);
  EXPECT_LT(probe->selfWaitMs, 500u);
  start = GetTickCount64();
  EXPECT_FALSE(thread->WaitForEnd(300));
  EXPECT_GE(ElapsedMs(start), 250u);
  SetEvent(probe->release.Get());
  EXPECT_TRUE(thread->WaitForEnd(30000));
  EXPECT_EQ(probe->bodiesEnded, 1);
}

TEST(CThread, RunningThreadCountHoldsUntilTheLastUseOfTheObjectIsOver) {
  const long before = CThread::RunningThreadCount();
  auto probe = std::make_shared<Probe>();
  auto thread = std::make_shared<TestThread>(probe, Body::IgnoresExit, false);
  ASSERT_EQ(thread->Start(L"counted"), 0u);
  // Counted from the moment Start returns, before the body may have begun.
  EXPECT_EQ(CThread::RunningThreadCount(), before + 1);
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return probe->runs == 1; }, 30000));

  thread.reset();
  SetEvent(probe->release.Get());
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return CThread::RunningThreadCount() == before; }, 30000));
  // The object went on its own thread before the thread stopped counting.
  EXPECT_TRUE(probe->destroyed);
}

}  // namespace
