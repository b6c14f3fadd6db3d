/*
 * Tests the battery probe and the processor load probe with fake system functions, then runs each
 * once against the real platform. The battery fake returns a canned status through a global. The
 * PDH fake logs each call by name and number, so a test can compare the whole call sequence as one
 * string and make any chosen call fail. The load tests fix an in/out contract: the percentage
 * passed in may rise but not fall, and an error status leaves whatever had been reached by then.
 */
#include "probes/SystemProbes.h"

#include <gtest/gtest.h>
#include <pdhmsg.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// --- Battery --------------------------------------------------------------------

struct PowerAnswer {
  BOOL callResult;
  BYTE acLineStatus;
};
// The fake is passed as a plain function pointer and cannot capture state, so its answer lives
// here and has to be set before each call.
PowerAnswer g_powerAnswer;

// The buffer is filled even when the result is FALSE. That lets the failed-call case offer an
// offline AC line and show that the probe ignores it.
BOOL WINAPI FakeGetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
  status->ACLineStatus = g_powerAnswer.acLineStatus;
  status->BatteryFlag = 8;
  return g_powerAnswer.callResult;
}

TEST(SystemProbesTest, OnBatteryOnlyWhenTheCallSucceedsWithTheAcLineOffline) {
  struct Case {
    const char* label;
    PowerAnswer answer;
    bool expected;
  } cases[] = {
      {"unplugged laptop", {TRUE, 0}, true},
      {"on mains", {TRUE, 1}, false},
      {"AC line unknown", {TRUE, 255}, false},
      {"failed call, offline in the buffer", {FALSE, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    g_powerAnswer = c.answer;
    EXPECT_EQ(c.expected, IsOnBattery(&FakeGetSystemPowerStatus));
  }
}

TEST(SystemProbesTest, MissingPowerFunctionCountsAsMains) { EXPECT_FALSE(IsOnBattery(nullptr)); }

TEST(SystemProbesTest, RealProbeAgreesWithThePlatformsPowerStatus) {
  // Wine always reports AC online; a real laptop may not: compare, do not
  // assume.
  SYSTEM_POWER_STATUS status = {};
  // ACLineStatus counts only after a successful call; a failure gives false, as the probe is
  // expected to do.
  const bool expected = GetSystemPowerStatus(&status) && status.ACLineStatus == 0;
  EXPECT_EQ(expected, IsOnBattery());
}

// --- Processor load ---------------------------------------------------------------

// A PDH whose readings and failures a test chooses; it records the calls.
struct FakePdh {
  std::vector<double> readings;
  std::string failAt;  // the call (as recorded) that fails, with its number
  PDH_STATUS failure = PDH_CSTATUS_NO_OBJECT;
  std::vector<std::string> calls;
  size_t nextReading = 0;
  int collects = 0;
  int formats = 0;

  // The call is logged before it is compared with failAt, so the failing call is itself the last
  // entry before any cleanup.
  PDH_STATUS Answer(const std::string& call) {
    calls.push_back(call);
    return call == failAt ? failure : ERROR_SUCCESS;
  }

  // The lambdas capture this, so the FakePdh has to stay in place and outlive the returned
  // functions.
  PdhFunctions Functions() {
    PdhFunctions pdh;
    pdh.openQuery = [this](PDH_HQUERY* query) {
      *query = reinterpret_cast<PDH_HQUERY>(0x1234);
      return Answer("open");
    };
    pdh.addCounter = [this](PDH_HQUERY query, const wchar_t* path, PDH_HCOUNTER* counter) {
      EXPECT_EQ(std::wstring(L"\\Processor(_Total)\\% Processor Time"), path);
      *counter = reinterpret_cast<PDH_HCOUNTER>(0x5678);
      return Answer("add");
    };
    // Numbering starts at 1, so "collect1" is the starting sample and "collect2" ends the first
    // interval.
    pdh.collectQueryData = [this](PDH_HQUERY) { return Answer("collect" + std::to_string(++collects)); };
    pdh.getDoubleValue = [this](PDH_HCOUNTER, double* value) {
      const PDH_STATUS status = Answer("format" + std::to_string(++formats));
      // A failed format uses up no reading. at() throws if the probe formats more often than the
      // test supplied readings.
      if (status == ERROR_SUCCESS) *value = readings.at(nextReading++);
      return status;
    };
    pdh.closeQuery = [this](PDH_HQUERY query) {
      EXPECT_EQ(reinterpret_cast<PDH_HQUERY>(0x1234), query);
      return Answer("close");
    };
    pdh.sleep = [this](DWORD ms) { calls.push_back("sleep" + std::to_string(ms)); };
    return pdh;
  }
};

std::string Joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const auto& call : calls) text += (text.empty() ? "" : " ") + call;
  return text;
}

TEST(SystemProbesTest, EveryReadingCoversAnIntervalAfterTheStartingSample) {
  FakePdh fake;
  fake.readings = {20.0, 30.0};
  int percent = 0;
  ASSERT_EQ(0, GetCpuUsagePercent(fake.Functions(), percent));
  // Processor time is a rate and needs two samples. format1 covers the interval from collect1 to
  // collect2, format2 the one from collect2 to collect3, and a sleep precedes each closing sample.
  EXPECT_EQ("open add collect1 sleep200 collect2 format1 sleep200 collect3 format2 close", Joined(fake.calls));
}

// The expected result is the maximum of the start value and both readings with their fractions cut
// off. Readings 35.9 and 60.2 with start 50 give 60; a reading of 35.5 with start 35 stays 35,
// since rounding up to 36 would be wrong.
TEST(SystemProbesTest, LargerReadingWinsWithoutFractionAndNeverLowersTheValue) {
  struct Case {
    const char* label;
    double first;
    double second;
    int start;
    int expected;
  } cases[] = {
      {"first larger", 35.9, 12.0, 0, 35},
      {"second larger", 12.0, 35.9, 0, 35},
      {"both below the start", 35.9, 12.0, 50, 50},
      {"one above the start", 35.9, 60.2, 50, 60},
      {"fraction above an equal start", 35.5, 0.0, 35, 35},
      {"idle machine", 0.0, 0.0, 0, 0},
      {"fully busy", 100.0, 99.9, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePdh fake;
    fake.readings = {c.first, c.second};
    int percent = c.start;
    EXPECT_EQ(0, GetCpuUsagePercent(fake.Functions(), percent));
    EXPECT_EQ(c.expected, percent);
  }
}

// A successful open must be paired with a close on every later failure, while a failed open has no
// query to close. The first reading is stored as soon as it is formatted: failing at collect3 or
// format2 leaves 40, and failing any earlier leaves the start value 7.
TEST(SystemProbesTest, FailureReturnsThePdhStatusAndClosesTheQuery) {
  struct Case {
    const char* failAt;
    int expectedPercent;  // start is 7, readings 40 then 60
    const char* expectedCalls;
  } cases[] = {
      {"open", 7, "open"},
      {"add", 7, "open add close"},
      {"collect1", 7, "open add collect1 close"},
      {"collect2", 7, "open add collect1 sleep200 collect2 close"},
      {"format1", 7, "open add collect1 sleep200 collect2 format1 close"},
      {"collect3", 40, "open add collect1 sleep200 collect2 format1 sleep200 collect3 close"},
      {"format2", 40, "open add collect1 sleep200 collect2 format1 sleep200 collect3 format2 close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    FakePdh fake;
    fake.readings = {40.0, 60.0};
    fake.failAt = c.failAt;
    int percent = 7;
    EXPECT_EQ(static_cast<int>(PDH_CSTATUS_NO_OBJECT), GetCpuUsagePercent(fake.Functions(), percent));
    EXPECT_EQ(c.expectedPercent, percent);
    EXPECT_EQ(c.expectedCalls, Joined(fake.calls));
  }
}

TEST(SystemProbesTest, RealCounterGivesAPercentageAndNeverLowersTheValue) {
  // Wine's counter always reads 0; only the range and the in/out rule can be
  // checked here.
  int percent = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, GetCpuUsagePercent(percent));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
  // Two readings of about 200 ms each.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 350);

  // 100 is the top of the range, so no reading can exceed it and the value has to come back
  // unchanged.
  percent = 100;
  ASSERT_EQ(0, GetCpuUsagePercent(percent));
  EXPECT_EQ(100, percent);
}

}  // namespace
