/*
 * Drives two detectors of the end of Windows setup through the same steps: Start with a caller's
 * event, IsOobeComplete, then Stop. The first relies on three kernel32 functions, replaced here by
 * fakes that share one global record; the record keeps the registered callback so that a test can
 * fire it from another thread. The fixture puts that record back to a known state before each of
 * its tests. The second detector watches a registry value on a scratch key, which a helper thread
 * writes. Further tests hand the first detector a fallback, either a recorder or the registry
 * detector itself, and check when it takes over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "oobe/OobeConstants.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "oobe/ZyrOobePreWin10.h"
#include "oobe/ZyrOobeWin10.h"

namespace {

// An upper bound, not a delay: the wait returns as soon as the event is set, so only a failing
// test spends the full 10 s.
constexpr DWORD kNotifyMs = 10000;

// Manual reset matters: IsSet waits on the event, and an auto-reset event would lose its signal to
// the first successful check. Tests that start a detector again must therefore call ResetEvent
// themselves.
Halden::UniqueHandle ManualEvent() { return Halden::UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// With the default wait of 0 this only polls. A timeout and a failed wait both read as "not set".
bool IsSet(const Halden::UniqueHandle& event, DWORD waitMs = 0) {
  return WaitForSingleObject(event.Get(), waitMs) == WAIT_OBJECT_0;
}

// Writes ImageState from another thread, as setup would.
void WriteImageState(const ZyrTest::ScratchRegKey& key, const std::wstring& state) {
  std::thread writer([&] {
    // The null subkey writes the value into the key itself. The size is in bytes and includes the
    // terminator: IMAGE_STATE_COMPLETE has 20 characters, so 21 * 2 = 42 bytes.
    RegSetKeyValueW(key.Get(), nullptr, Zyr::Service::kImageStateValueName, REG_SZ, state.c_str(),
                    static_cast<DWORD>((state.size() + 1) * sizeof(wchar_t)));
  });
  // The lambda captures by reference, so the thread has to end before this function returns. The
  // join also means the value has been written by then, though the notification may still be on
  // its way, hence the timed IsSet calls.
  writer.join();
}

// ---- The kernel32 functions, faked. One test runs per process.

struct FakeKernel32 {
  BOOL complete = FALSE;
  BOOL registerResult = TRUE;
  int registerCalls = 0;
  int unregisterCalls = 0;
  ZyrOobeCompletedCallback callback = nullptr;
  PVOID context = nullptr;
  // Only its address is used, as the wait handle that FakeRegister gives out and FakeUnregister
  // recognises.
  int waitToken = 0;
  // The unregister lets a late callback run on another thread and waits for
  // it (as kernel32 may); blocked: it did not end within 5 s.
  bool unregisterWaitsForCallback = false;
  bool unregisterBlocked = false;
  std::thread lateCallback;
};
// Global because the fakes are plain functions, and FakeComplete gets no context through which to
// find its state.
FakeKernel32 fake;

BOOL WINAPI FakeRegister(ZyrOobeCompletedCallback callback, PVOID context, PVOID* waitHandle) {
  // Counted before the refusal, so a refused attempt shows up too. A refusal leaves the wait
  // handle and the stored callback untouched.
  ++fake.registerCalls;
  if (!fake.registerResult) return FALSE;
  fake.callback = callback;
  fake.context = context;
  *waitHandle = &fake.waitToken;
  return TRUE;
}
BOOL WINAPI FakeComplete(PBOOL isComplete) {
  *isComplete = fake.complete;
  return TRUE;
}
BOOL WINAPI FakeUnregister(PVOID waitHandle) {
  // Only the handle given out by FakeRegister counts, so unregistering a wrong handle shows up as
  // a missing call.
  if (waitHandle == &fake.waitToken) ++fake.unregisterCalls;
  // Plays an unregister that returns only after a running callback has ended. Were the detector to
  // hold a lock here that its callback also needs, the callback could not finish and the wait
  // below would time out.
  if (fake.unregisterWaitsForCallback) {
    Halden::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE doneHandle = done.Get();
    fake.lateCallback = std::thread([doneHandle] {
      fake.callback(fake.context);
      SetEvent(doneHandle);
    });
    // Waiting on an event instead of joining puts a limit on the wait, so a deadlock is recorded
    // in unregisterBlocked and does not hang the test run.
    fake.unregisterBlocked = WaitForSingleObject(doneHandle, 5000) != WAIT_OBJECT_0;
    if (!fake.unregisterBlocked) fake.lateCallback.join();
  }
  return TRUE;
}

ZyrOobeWin10Functions AllFunctions() {
  ZyrOobeWin10Functions functions;
  functions.registerWait = FakeRegister;
  functions.oobeComplete = FakeComplete;
  functions.unregisterWait = FakeUnregister;
  return functions;
}

// A fallback detector that reports what it was asked.
struct FallbackRecord {
  int starts = 0;
  int stops = 0;
  BOOL complete = FALSE;
  DWORD startResult = ERROR_SUCCESS;
};
// The detector under test owns this object, so what it sees goes into a record owned by the test.
// The record has to outlive the detector and is therefore declared before it.
class RecordingDetector : public IZyrOobeInterface {
 public:
  explicit RecordingDetector(FallbackRecord* record) : record_(record) {}
  // The event is ignored: with this fallback only the counters and results tell what happened.
  DWORD Start(HANDLE*) override {
    ++record_->starts;
    return record_->startResult;
  }
  DWORD Stop() override {
    ++record_->stops;
    return 0;
  }
  BOOL IsOobeComplete() override { return record_->complete; }

 private:
  FallbackRecord* record_;
};

class ZyrOobeWin10Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switch goes off first and a leftover thread is joined before the callback and context
    // are cleared, because that thread reads both of them.
    fake.unregisterWaitsForCallback = false;
    if (fake.lateCallback.joinable()) fake.lateCallback.join();
    fake.complete = FALSE;
    fake.registerResult = TRUE;
    fake.registerCalls = 0;
    fake.unregisterCalls = 0;
    fake.callback = nullptr;
    fake.context = nullptr;
    fake.unregisterBlocked = false;
  }
};

// When setup has already ended no callback will follow, so Start itself has to set the event or
// the caller would wait forever.
TEST_F(ZyrOobeWin10Test, AlreadyCompleteSetsTheEventWithoutRegistering) {
  fake.complete = TRUE;
  CZyrOobeWin10 detector(AllFunctions(), nullptr);
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  EXPECT_EQ(0u, detector.Start(&handle));
  EXPECT_TRUE(IsSet(event));
  EXPECT_EQ(0, fake.registerCalls);
  EXPECT_TRUE(detector.IsOobeComplete());
  EXPECT_EQ(0u, detector.Stop());
}

TEST_F(ZyrOobeWin10Test, WaitsForTheCallbackRegisteringOnceAndStopUnregisters) {
  CZyrOobeWin10 detector(AllFunctions(), nullptr);
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  EXPECT_EQ(0u, detector.Start(&handle));
  // A second Start while the wait is pending succeeds without registering again; two registrations
  // would leave one that Stop does not know.
  EXPECT_EQ(0u, detector.Start(&handle));
  EXPECT_EQ(1, fake.registerCalls);
  EXPECT_FALSE(IsSet(event));
  EXPECT_FALSE(detector.IsOobeComplete());
  // An assertion, because the next step calls the callback with this context.
  ASSERT_EQ(&detector, fake.context);

  fake.complete = TRUE;
  std::thread kernel32Thread([] { fake.callback(fake.context); });
  kernel32Thread.join();
  EXPECT_TRUE(IsSet(event));
  // Never from inside the callback: an unregister may wait for it to return.
  EXPECT_EQ(0, fake.unregisterCalls);
  EXPECT_TRUE(detector.IsOobeComplete());
  EXPECT_EQ(0u, detector.Stop());
  EXPECT_EQ(1, fake.unregisterCalls);
  // The wait is gone after the first Stop, so a second one must succeed without unregistering the
  // same handle twice.
  EXPECT_EQ(0u, detector.Stop());
  EXPECT_EQ(1, fake.unregisterCalls);
}

TEST_F(ZyrOobeWin10Test, AnUnregisterThatWaitsForARunningCallbackNeverBlocks) {
  // fake.complete stays FALSE throughout, so the second Start has to register again and cannot
  // answer at once. The counts run: register 1, callback, unregister 1, register 2, then
  // unregister 2 in Stop.
  fake.unregisterWaitsForCallback = true;
  {
    CZyrOobeWin10 detector(AllFunctions(), nullptr);
    auto event = ManualEvent();
    HANDLE handle = event.Get();
    ASSERT_EQ(0u, detector.Start(&handle));
    // A spent wait is unregistered before the next registration.
    std::thread kernel32Thread([] { fake.callback(fake.context); });
    kernel32Thread.join();
    EXPECT_TRUE(IsSet(event));
    ResetEvent(handle);
    ASSERT_EQ(0u, detector.Start(&handle));
    EXPECT_EQ(1, fake.unregisterCalls);
    EXPECT_EQ(2, fake.registerCalls);
    EXPECT_FALSE(fake.unregisterBlocked);
    // Stop unregisters while a late callback runs.
    EXPECT_EQ(0u, detector.Stop());
    EXPECT_EQ(2, fake.unregisterCalls);
    EXPECT_FALSE(fake.unregisterBlocked);
  }
  // Still joinable only if an unregister was blocked. Destroying or overwriting a joinable
  // std::thread ends the process.
  if (fake.lateCallback.joinable()) fake.lateCallback.join();
}

TEST_F(ZyrOobeWin10Test, StopUnregistersAPendingWaitAndDestructionWithoutStopDoesToo) {
  {
    CZyrOobeWin10 detector(AllFunctions(), nullptr);
    auto event = ManualEvent();
    HANDLE handle = event.Get();
    ASSERT_EQ(0u, detector.Start(&handle));
    EXPECT_EQ(0u, detector.Stop());
    EXPECT_EQ(1, fake.unregisterCalls);
    EXPECT_EQ(0u, detector.Stop());
    EXPECT_EQ(1, fake.unregisterCalls);
  }
  // Starts the counts from 0 for the second half. The assignment is allowed because no late
  // callback thread was started here.
  fake = FakeKernel32();
  {
    CZyrOobeWin10 detector(AllFunctions(), nullptr);
    auto event = ManualEvent();
    HANDLE handle = event.Get();
    ASSERT_EQ(0u, detector.Start(&handle));
  }
  // The kernel32 wait must not outlive the object it calls back.
  EXPECT_EQ(1, fake.unregisterCalls);
}

TEST_F(ZyrOobeWin10Test, MissingFunctionsHandTheAnswersToTheFallback) {
  // One missing function out of the three is enough to give up kernel32 altogether: without
  // unregister, for example, a registered wait could not be taken back.
  struct Case {
    const char* name;
    bool registerWait, oobeComplete, unregisterWait;
  };
  const Case cases[] = {
      {"none", false, false, false},
      {"no register", false, true, true},
      {"no complete", true, false, true},
      {"no unregister", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeKernel32();
    fake.complete = TRUE;  // kernel32's answer must not be used
    ZyrOobeWin10Functions functions = AllFunctions();
    if (!c.registerWait) functions.registerWait = nullptr;
    if (!c.oobeComplete) functions.oobeComplete = nullptr;
    if (!c.unregisterWait) functions.unregisterWait = nullptr;
    FallbackRecord record;
    // An error the fake kernel32 path does not produce, which shows that Start passes on the
    // fallback's own result.
    record.startResult = ERROR_CANTOPEN;
    CZyrOobeWin10 detector(functions, std::make_unique<RecordingDetector>(&record));
    EXPECT_TRUE(detector.UsesFallback());
    auto event = ManualEvent();
    HANDLE handle = event.Get();
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANTOPEN), detector.Start(&handle));
    EXPECT_EQ(1, record.starts);
    EXPECT_EQ(0, fake.registerCalls);
    // The two sources disagree here: the kernel32 fake says complete, the fallback record does
    // not. FALSE shows that the fallback is the one asked.
    EXPECT_FALSE(detector.IsOobeComplete());
    record.complete = TRUE;
    EXPECT_TRUE(detector.IsOobeComplete());
    EXPECT_EQ(0u, detector.Stop());
    EXPECT_EQ(1, record.stops);
  }
}

TEST_F(ZyrOobeWin10Test, RefusedRegistrationFailsTheStartOrFallsBack) {
  fake.registerResult = FALSE;
  {
    CZyrOobeWin10 detector(AllFunctions(), nullptr);
    auto event = ManualEvent();
    HANDLE handle = event.Get();
    EXPECT_EQ(static_cast<DWORD>(ERROR_FUNCTION_FAILED), detector.Start(&handle));
    EXPECT_FALSE(IsSet(event));
  }
  FallbackRecord record;
  CZyrOobeWin10 detector(AllFunctions(), std::make_unique<RecordingDetector>(&record));
  // With all functions present the fallback stays idle. Only the refused registration inside Start
  // switches to it, and from then on it also answers IsOobeComplete.
  EXPECT_FALSE(detector.UsesFallback());
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  EXPECT_EQ(0u, detector.Start(&handle));
  EXPECT_TRUE(detector.UsesFallback());
  EXPECT_EQ(1, record.starts);
  record.complete = TRUE;
  EXPECT_TRUE(detector.IsOobeComplete());
}

TEST_F(ZyrOobeWin10Test, MissingFunctionsWithoutFallbackNeverReportComplete) {
  CZyrOobeWin10 detector(ZyrOobeWin10Functions(), nullptr);
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  EXPECT_EQ(static_cast<DWORD>(ERROR_FUNCTION_FAILED), detector.Start(&handle));
  EXPECT_FALSE(detector.IsOobeComplete());
  EXPECT_EQ(0u, detector.Stop());
}

TEST_F(ZyrOobeWin10Test, KernelsOwnDetectorFallsBackWhereTheFunctionsAreMissing) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  // The real kernel32 is looked at here, so the test can only run where this function is absent.
  if (GetProcAddress(kernel32, Zyr::Service::kOobeCompleteName) != nullptr)
    GTEST_SKIP() << "this system has the OOBE functions";
  CZyrOobeWin10 detector;
  EXPECT_TRUE(detector.UsesFallback());
}

// ---- The ImageState detector on a scratch key.

TEST(ZyrOobePreWin10Test, OnlyTheExactCompleteStateCounts) {
  // The near misses differ in case, by a suffix and by a missing last letter, so a comparison that
  // ignores case or looks only at a prefix would fail one of them.
  struct Case {
    const wchar_t* state;  // null: no value
    bool complete;
  };
  const Case cases[] = {
      {L"IMAGE_STATE_COMPLETE", true},        {L"image_state_complete", false},
      {L"IMAGE_STATE_COMPLETE_X", false},     {L"IMAGE_STATE_COMPLET", false},
      {L"IMAGE_STATE_UNDEPLOYABLE", false},   {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state ? c.state : L"(none)");
    // A new key for each case, so that the case without a value does not find the one written
    // before it.
    ZyrTest::ScratchRegKey key;
    if (c.state) WriteImageState(key, c.state);
    CZyrOobePreWin10 detector(key.Path());
    // BOOL is an integer type; comparing with FALSE turns it into a bool that can be matched with
    // the table.
    EXPECT_EQ(c.complete, detector.IsOobeComplete() != FALSE);
    auto event = ManualEvent();
    HANDLE handle = event.Get();
    EXPECT_EQ(0u, detector.Start(&handle));
    // Complete: answered before Start returns. Else nothing until a write.
    EXPECT_EQ(c.complete, IsSet(event));
    EXPECT_EQ(0u, detector.Stop());
  }
}

TEST(ZyrOobePreWin10Test, AStateWriteWakesTheCallerAndStartRearms) {
  ZyrTest::ScratchRegKey key;
  WriteImageState(key, L"IMAGE_STATE_UNDEPLOYABLE");
  CZyrOobePreWin10 detector(key.Path());
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  ASSERT_EQ(0u, detector.Start(&handle));
  EXPECT_FALSE(IsSet(event));

  WriteImageState(key, L"IMAGE_STATE_SPECIALIZE_RESEAL_TO_OOBE");
  // Any write to the key wakes the caller, not just the final state. A woken caller has to ask
  // IsOobeComplete and, if the answer is no, reset the event and call Start again.
  EXPECT_TRUE(IsSet(event, kNotifyMs));
  EXPECT_FALSE(detector.IsOobeComplete());

  ResetEvent(handle);
  ASSERT_EQ(0u, detector.Start(&handle));
  EXPECT_FALSE(IsSet(event));
  WriteImageState(key, L"IMAGE_STATE_COMPLETE");
  EXPECT_TRUE(IsSet(event, kNotifyMs));
  EXPECT_TRUE(detector.IsOobeComplete());
  EXPECT_EQ(0u, detector.Stop());
}

// Setup writes the complete state just after the detector read the old one:
// the wake-up must not be lost.
class WriteAfterReadDetector : public CZyrOobePreWin10 {
 public:
  // The key is kept by reference and must outlive the detector.
  explicit WriteAfterReadDetector(const ZyrTest::ScratchRegKey& key) : CZyrOobePreWin10(key.Path()), key_(key) {}
  BOOL IsOobeComplete() override {
    BOOL complete = CZyrOobePreWin10::IsOobeComplete();
    // Only the first call writes, and it returns the answer read before the write. Start thus sees
    // the old state while the registry already holds the new one; later calls read the registry
    // unchanged.
    if (!written_) {
      written_ = true;
      WriteImageState(key_, L"IMAGE_STATE_COMPLETE");
    }
    return complete;
  }

 private:
  const ZyrTest::ScratchRegKey& key_;
  bool written_ = false;
};

// Start must ask for the notification before it reads the state. In the reverse order this write
// would fall between the two steps and nothing would set the event.
TEST(ZyrOobePreWin10Test, AWriteRightAfterTheReadInStartIsNotLost) {
  ZyrTest::ScratchRegKey key;
  WriteImageState(key, L"IMAGE_STATE_UNDEPLOYABLE");
  WriteAfterReadDetector detector(key);
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  ASSERT_EQ(0u, detector.Start(&handle));
  EXPECT_TRUE(IsSet(event, kNotifyMs));
  EXPECT_TRUE(detector.IsOobeComplete());
  EXPECT_EQ(0u, detector.Stop());
}

TEST(ZyrOobePreWin10Test, AMissingStateKeyFailsTheStartAndStopStillSucceeds) {
  CZyrOobePreWin10 detector(L"SOFTWARE\\ZYRTest\\" + ZyrTest::UniqueName(L"absent"));
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  EXPECT_EQ(static_cast<DWORD>(ERROR_CANTOPEN), detector.Start(&handle));
  EXPECT_FALSE(IsSet(event));
  EXPECT_FALSE(detector.IsOobeComplete());
  EXPECT_EQ(0u, detector.Stop());
}

TEST(ZyrOobePreWin10Test, TheKernelDetectorFallingBackIsWokenByTheStateWrite) {
  ZyrTest::ScratchRegKey key;
  // This test does not use the fixture, so it resets the shared fake itself.
  fake = FakeKernel32();
  // The refusal makes Start pass the caller's event on to the registry detector. fake.complete
  // stays FALSE, so the final TRUE can only come from the registry value.
  fake.registerResult = FALSE;
  CZyrOobeWin10 detector(AllFunctions(), std::make_unique<CZyrOobePreWin10>(key.Path()));
  auto event = ManualEvent();
  HANDLE handle = event.Get();
  ASSERT_EQ(0u, detector.Start(&handle));
  EXPECT_FALSE(IsSet(event));
  EXPECT_FALSE(detector.IsOobeComplete());
  WriteImageState(key, L"IMAGE_STATE_COMPLETE");
  EXPECT_TRUE(IsSet(event, kNotifyMs));
  EXPECT_TRUE(detector.IsOobeComplete());
  EXPECT_EQ(0u, detector.Stop());
}

}  // namespace
