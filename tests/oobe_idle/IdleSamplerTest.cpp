/*
 * Checks how the idle sampler sets up, reads and releases its three performance counters, and how
 * the readings become an idle verdict. The fixture points a sampler at a fake counter source and
 * installs it as the current one, because the sampler functions take no sampler argument and work
 * on that shared one. A test scripts statuses and values in the fake, calls InitIdleSampler first,
 * then compares the results with the calls the fake recorded. The last tests do without the fake:
 * one checks the status conversion alone, two run against the system's counters.
 */
#include "IdleSampler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OobeSentryConstants.h"
#include "OobeSentryEvents.h"
#include "PdhIdleCounters.h"

namespace OobeIdle {
namespace {

// Counter calls fed by the test: each step's status, each counter's value
// and read status; records what was asked.
class FakeIdleCounters : public IIdleCounters {
 public:
  struct Added {
    DWORD objectIndex;
    DWORD counterIndex;
    std::wstring instance;  // "(none)" for no instance
  };

  // Scripted results, where 0 means success. Assigning a fresh FakeIdleCounters resets them
  // together with the records below.
  PDH_STATUS openStatus = 0;
  PDH_STATUS addStatus[3] = {0, 0, 0};  // memory, processor, disk
  PDH_STATUS collectStatus = 0;
  LONG values[3] = {0, 0, 0};
  PDH_STATUS readStatus[3] = {0, 0, 0};

  // Records of the calls. Failed adds and failed collections are counted too, and releases are
  // kept as lists so that releasing a handle twice shows as a larger size.
  std::vector<Added> added;
  int collects = 0;
  std::vector<PDH_HCOUNTER> removed;
  std::vector<PDH_HQUERY> closed;

  // Handle values that are only compared, never dereferenced. They are non-null and differ per
  // slot: slot 2 gives 0x102.
  static PDH_HQUERY QueryHandle() { return reinterpret_cast<PDH_HQUERY>(0x51); }
  static PDH_HCOUNTER CounterHandle(int slot) { return reinterpret_cast<PDH_HCOUNTER>(0x100 + slot); }

  PDH_STATUS OpenQuery(PDH_HQUERY* query) override {
    // The handle is written only on success, so after a failed open the sampler holds only what it
    // had before.
    if (openStatus == 0) *query = QueryHandle();
    return openStatus;
  }
  PDH_STATUS AddCounterByIndex(PDH_HQUERY query, DWORD objectIndex, DWORD counterIndex, const wchar_t* instance,
                               PDH_HCOUNTER* counter) override {
    EXPECT_EQ(query, QueryHandle());
    // The slot is the number of adds tried so far, so the order of the calls alone decides which
    // status and handle a counter gets.
    const int slot = static_cast<int>(added.size());
    added.push_back({objectIndex, counterIndex, instance != nullptr ? instance : L"(none)"});
    // A fourth add would index past the three entries of addStatus, so it gets a failure status
    // instead.
    if (slot >= 3) return static_cast<PDH_STATUS>(0xC0000BB9);
    if (addStatus[slot] == 0) *counter = CounterHandle(slot);
    return addStatus[slot];
  }
  PDH_STATUS CollectQueryData(PDH_HQUERY query) override {
    EXPECT_EQ(query, QueryHandle());
    ++collects;
    return collectStatus;
  }
  PDH_STATUS GetCounterValue(PDH_HCOUNTER counter, LONG* value) override {
    // Finds the slot by comparing handles. A failing read leaves *value untouched, so the sampler
    // cannot pick up a scripted value by accident.
    for (int slot = 0; slot < 3; ++slot) {
      if (counter != CounterHandle(slot)) continue;
      if (readStatus[slot] == 0) *value = values[slot];
      return readStatus[slot];
    }
    ADD_FAILURE() << "read of an unknown counter";
    return static_cast<PDH_STATUS>(0xC0000BB9);
  }
  PDH_STATUS RemoveCounter(PDH_HCOUNTER counter) override {
    removed.push_back(counter);
    return 0;
  }
  PDH_STATUS CloseQuery(PDH_HQUERY query) override {
    closed.push_back(query);
    return 0;
  }
};

// Indexes into the fake's arrays. They must follow the order in which InitIdleSampler adds the
// counters, since the fake derives the slot from that order.
enum Slot { kMemory = 0, kProcessor = 1, kDisk = 2 };

class IdleSamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sampler_ = {};
    // Assigning {} also clears the counters pointer, so it has to be set again after each reset of
    // sampler_.
    sampler_.counters = &fake_;
    SetCurrentIdleSampler(&sampler_);
  }
  // The current sampler is a member of the fixture, so it is uninstalled before the fixture is
  // destroyed.
  void TearDown() override { SetCurrentIdleSampler(nullptr); }

  FakeIdleCounters fake_;
  IdleSampler sampler_ = {};
};

TEST_F(IdleSamplerTest, InitAddsTheThreeCountersByIndexThenCollectsTheBaseline) {
  ASSERT_EQ(InitIdleSampler(256, 80, 50), 0);
  ASSERT_EQ(fake_.added.size(), 3u);
  EXPECT_EQ(fake_.added[0].objectIndex, 4u);
  EXPECT_EQ(fake_.added[0].counterIndex, 1382u);
  EXPECT_EQ(fake_.added[0].instance, L"(none)");
  EXPECT_EQ(fake_.added[1].objectIndex, 238u);
  EXPECT_EQ(fake_.added[1].counterIndex, 1746u);
  EXPECT_EQ(fake_.added[1].instance, L"_Total");
  EXPECT_EQ(fake_.added[2].objectIndex, 234u);
  EXPECT_EQ(fake_.added[2].counterIndex, 1482u);
  EXPECT_EQ(fake_.added[2].instance, L"_Total");
  // Init collects once, as a baseline: a counter computed from the change between two collections
  // has no value after the first one.
  EXPECT_EQ(fake_.collects, 1);
  EXPECT_EQ(sampler_.memoryCounter, FakeIdleCounters::CounterHandle(kMemory));
  EXPECT_EQ(sampler_.processorCounter, FakeIdleCounters::CounterHandle(kProcessor));
  EXPECT_EQ(sampler_.diskCounter, FakeIdleCounters::CounterHandle(kDisk));
  EXPECT_EQ(sampler_.memoryThreshold, 256u);
  EXPECT_EQ(sampler_.processorThreshold, 80u);
  EXPECT_EQ(sampler_.diskThreshold, 50u);
}

// Each row makes one step fail and checks that no later step runs. With the processor add failing
// (step 2), two adds were tried and nothing was collected.
TEST_F(IdleSamplerTest, InitStopsAtTheFirstFailingStepWithItsConvertedStatus) {
  struct Case {
    const char* step;
    int failingStep;  // 0 open, 1..3 add memory/processor/disk, 4 collect
    PDH_STATUS status;
    LONG expected;
    size_t addsTried;
    int collects;
  };
  const Case cases[] = {
      {"open, Win32 code", 0, 8, static_cast<LONG>(0x80070008), 0, 0},
      {"memory counter missing", 1, static_cast<PDH_STATUS>(0xC0000BBD), static_cast<LONG>(0xC0000BBD), 1, 0},
      {"processor counter missing", 2, static_cast<PDH_STATUS>(0xC0000BB9), static_cast<LONG>(0xC0000BB9), 2, 0},
      {"disk counter, Win32 code", 3, 2, static_cast<LONG>(0x80070002), 3, 0},
      {"first collection", 4, static_cast<PDH_STATUS>(0x800007D5), static_cast<LONG>(0x800007D5), 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fake_ = FakeIdleCounters();
    sampler_ = {};
    sampler_.counters = &fake_;
    if (c.failingStep == 0) fake_.openStatus = c.status;
    // Steps 1 to 3 are the adds, so step 1 maps to slot 0.
    if (c.failingStep >= 1 && c.failingStep <= 3) fake_.addStatus[c.failingStep - 1] = c.status;
    if (c.failingStep == 4) fake_.collectStatus = c.status;
    EXPECT_EQ(InitIdleSampler(256, 80, 50), c.expected);
    EXPECT_EQ(fake_.added.size(), c.addsTried);
    EXPECT_EQ(fake_.collects, c.collects);

    // Clean-up removes only what was added and closes an opened query, once.
    DeinitIdleSampler();
    // The add that failed yields no handle, so a failure at step 3 leaves two counters held. A
    // failed collection comes after all three adds and leaves three; a failed open leaves none.
    const size_t held = c.failingStep == 0 ? 0 : (c.failingStep >= 4 ? 3 : c.failingStep - 1);
    EXPECT_EQ(fake_.removed.size(), held);
    EXPECT_EQ(fake_.closed.size(), c.failingStep == 0 ? 0u : 1u);
    // The second call must find nothing left, which holds only if the first one cleared the
    // handles it released.
    DeinitIdleSampler();
    EXPECT_EQ(fake_.removed.size(), held);
    EXPECT_EQ(fake_.closed.size(), c.failingStep == 0 ? 0u : 1u);
  }
}

TEST_F(IdleSamplerTest, IdleOnlyWhenEveryValueIsStrictlyAboveItsThreshold) {
  struct Case {
    const char* name;
    DWORD thresholds[3];  // memory, processor, disk
    LONG values[3];
    bool idle;
  };
  // In each row that expects false exactly one counter fails its test. For "processor equal", 80
  // is not above 80, while 4096 > 256 and 99 > 50 pass.
  const Case cases[] = {
      {"all one above", {256, 80, 50}, {257, 81, 51}, true},
      {"memory equal", {256, 80, 50}, {256, 99, 99}, false},
      {"processor equal", {256, 80, 50}, {4096, 80, 99}, false},
      {"disk equal", {256, 80, 50}, {4096, 99, 50}, false},
      {"memory below", {256, 80, 50}, {100, 99, 99}, false},
      {"processor threshold 300 never passes", {256, 300, 50}, {4096, 100, 99}, false},
      {"uncapped idle time above 100", {256, 100, 100}, {4096, 180, 140}, true},
      {"zero thresholds, values 1", {0, 0, 0}, {1, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakeIdleCounters();
    sampler_ = {};
    sampler_.counters = &fake_;
    ASSERT_EQ(InitIdleSampler(c.thresholds[0], c.thresholds[1], c.thresholds[2]), 0);
    for (int slot = 0; slot < 3; ++slot) fake_.values[slot] = c.values[slot];
    EXPECT_EQ(IsSystemIdle(), c.idle);
    // One collection comes from Init and one from IsSystemIdle, so a verdict costs a single new
    // collection.
    EXPECT_EQ(fake_.collects, 2);
  }
}

// The two kinds of status lead to opposite verdicts. A tolerated one turns the value into 0, which
// is above no unsigned threshold, so the system counts as busy. Another read failure fails the
// whole sample, and IsSystemIdle then answers true.
TEST_F(IdleSamplerTest, NegativeCalculationStatusesGiveZeroAndOtherReadFailuresEndTheSample) {
  struct Case {
    const char* name;
    int slot;
    PDH_STATUS status;
    LONG sampleResult;
    bool idle;
  };
  // 0x800007D6 to 0x800007D8 are tolerated, and 0x800007D9 pins the upper edge of that range.
  const Case cases[] = {
      {"disk negative denominator", kDisk, static_cast<PDH_STATUS>(0x800007D6), 0, false},
      {"memory negative time base", kMemory, static_cast<PDH_STATUS>(0x800007D7), 0, false},
      {"processor negative value", kProcessor, static_cast<PDH_STATUS>(0x800007D8), 0, false},
      {"processor invalid data", kProcessor, static_cast<PDH_STATUS>(0xC0000BC6), static_cast<LONG>(0xC0000BC6),
       true},
      {"memory, Win32 code", kMemory, 6, static_cast<LONG>(0x80070006), true},
      {"status just after the tolerated ones", kDisk, static_cast<PDH_STATUS>(0x800007D9),
       static_cast<LONG>(0x800007D9), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = FakeIdleCounters();
    sampler_ = {};
    sampler_.counters = &fake_;
    ASSERT_EQ(InitIdleSampler(256, 80, 50), 0);
    // Every value would pass its threshold.
    fake_.values[kMemory] = 4096;
    fake_.values[kProcessor] = 99;
    fake_.values[kDisk] = 99;
    fake_.readStatus[c.slot] = c.status;
    // Filled with 7 so that a 0 found afterwards must have been written by the sampler.
    DWORD out[3] = {7, 7, 7};
    EXPECT_EQ(SampleIdleCounters(&out[0], &out[1], &out[2]), c.sampleResult);
    if (c.sampleResult == 0) {
      for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(out[slot], slot == c.slot ? 0u : static_cast<DWORD>(fake_.values[slot])) << slot;
      }
    }
    // This takes a second sample, which meets the same scripted status.
    EXPECT_EQ(IsSystemIdle(), c.idle);
  }
}

TEST_F(IdleSamplerTest, AFailedCollectionCountsAsIdle) {
  // Set-up has to succeed first, so that the failure falls on the sample's own collection.
  ASSERT_EQ(InitIdleSampler(256, 80, 50), 0);
  fake_.collectStatus = static_cast<PDH_STATUS>(0xC0000BC6);
  DWORD memory = 0, processor = 0, disk = 0;
  EXPECT_EQ(SampleIdleCounters(&memory, &processor, &disk), static_cast<LONG>(0xC0000BC6));
  EXPECT_TRUE(IsSystemIdle());
  // A positive Win32 code is converted here as well: 21 is 0x15, giving 0x80070015.
  fake_.collectStatus = 21;  // ERROR_NOT_READY
  EXPECT_EQ(SampleIdleCounters(&memory, &processor, &disk), static_cast<LONG>(0x80070015));
}

// Zero and values that are negative as a LONG pass unchanged. A positive code keeps its low 16
// bits under 0x8007, so 0x12345 loses its leading 1 and becomes 0x80072345.
TEST(PdhStatusConversion, KeepsPdhStatusesAndTurnsWin32CodesIntoHresults) {
  struct Case {
    PDH_STATUS status;
    LONG expected;
  };
  const Case cases[] = {
      {0, 0},
      {static_cast<PDH_STATUS>(0xC0000BB9), static_cast<LONG>(0xC0000BB9)},
      {static_cast<PDH_STATUS>(0x800007D0), static_cast<LONG>(0x800007D0)},
      {5, static_cast<LONG>(0x80070005)},
      {0x12345, static_cast<LONG>(0x80072345)},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertPdhStatus(c.status), c.expected) << std::hex << c.status;
}

// The system's counters: whatever the machine has, the sampler's result is
// 0 or a PDH status, never a raw Win32 code; a sampler that could not set up
// leaves nothing behind.
TEST(SystemIdleCounters, InitResultIsZeroOrAPdhStatusAndDeinitReleasesEverything) {
  IdleSampler sampler = {};
  SetCurrentIdleSampler(&sampler);
  const LONG result = InitIdleSampler(256, 80, 50);
  // Error statuses have the top bit set and are negative as a LONG, whereas an unconverted Win32
  // code would be positive.
  EXPECT_TRUE(result == 0 || result < 0) << std::hex << result;
  if (result == 0) {
    DWORD memory = 0, processor = 0, disk = 0;
    const LONG sample = SampleIdleCounters(&memory, &processor, &disk);
    EXPECT_TRUE(sample == 0 || sample < 0) << std::hex << sample;
  }
  // Runs whether or not Init succeeded, so the clean-up must also return 0 when there is little or
  // nothing to release.
  EXPECT_EQ(DeinitIdleSampler(), 0);
  EXPECT_EQ(sampler.query, nullptr);
  EXPECT_EQ(sampler.memoryCounter, nullptr);
  EXPECT_EQ(sampler.processorCounter, nullptr);
  EXPECT_EQ(sampler.diskCounter, nullptr);
  SetCurrentIdleSampler(nullptr);
}

TEST(SystemIdleCounters, AddCounterByIndexReturnsTheStatusOfTheFailingCall) {
  PDH_HQUERY query = nullptr;
  ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), 0);
  // An index that names nothing fails at the name look-up.
  PDH_HCOUNTER counter = nullptr;
  // The exact status is left open; what matters is that it is not 0 and that the counter handle
  // stays null.
  const PDH_STATUS status = AddCounterByIndex(query, 0x7FFFFFF1, kCounterIndexAvailableMBytes, nullptr, &counter);
  EXPECT_NE(status, 0);
  EXPECT_EQ(counter, nullptr);
  PdhCloseQuery(query);
}

}  // namespace
}  // namespace OobeIdle
