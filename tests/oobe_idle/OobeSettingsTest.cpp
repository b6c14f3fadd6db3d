/*
 * Checks how one setting travels from the registry to the number the program uses.
 * ReadSettingValue unpacks a container and reports an error code, and ReadSetting builds on the
 * same read but puts the getter's fallback in place of whatever cannot be read. ScaledMilliseconds
 * then turns counts into capped milliseconds. The registry tests work on a scratch key passed in
 * by path, so the program's real settings are not touched. The logging test needs a process of its
 * own because it replaces a process-wide log builder.
 */
#include "OobeSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/LogTestDoubles.h"
#include "registry/RegistryConstants.h"
#include "log/DefaultLogBuilder.h"
#include "log/LogStream.h"
#include "OobeSentryConstants.h"
#include "registry/ProtectedRegValue.h"
#include "TestSupport.h"

namespace OobeIdle {
namespace {

using ZyrTest::FakeBuilder;
using ZyrTest::FakeLogState;
using ZyrTest::FakePlainLogger;
using ZyrTest::LoggedRecord;

// An ordinary value and a damaged container both end in this one code, so a caller cannot tell
// them apart by the result.
constexpr LONG kNotAContainer = ERROR_INVALID_DATA;  // 13

// The reader works in the 32-bit view, as the settings are written.
class OobeSettingsTest : public ::testing::Test {
 protected:
  // Goes through the same writer as the real settings but addresses the key by path, whereas
  // WritePlain uses the open handle. Both must reach the same key, or the overwriting in the tests
  // below would have no effect.
  LONG WriteContainer(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    return WriteProtectedRegValue(key_.Path().c_str(), name, type, data, bytes, Halden::kProtectedFlagContainer);
  }
  LONG WriteContainerDword(const wchar_t* name, DWORD value) {
    return WriteContainer(name, REG_DWORD, &value, sizeof(value));
  }
  LONG WritePlain(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    return RegSetValueExW(key_.Get(), name, 0, type, static_cast<const BYTE*>(data), bytes);
  }
  const wchar_t* Path() const { return key_.Path().c_str(); }

  ZyrTest::ScratchRegKey key_{KEY_WOW64_32KEY};
};

TEST_F(OobeSettingsTest, ReadsOnlyContainersOfAtMostFourBytes) {
  const DWORD dword = 300;
  const BYTE twoBytes[] = {0x34, 0x12};
  const ULONGLONG qword = 5;
  const BYTE garbage[40] = {'V', 'Q', 'R', 'G', 1};
  struct Case {
    const char* name;
    enum { kContainer, kPlain, kMissing } form;
    DWORD type;
    const void* data;
    DWORD bytes;
    LONG result;
    DWORD value;
  };
  // The size decides and not the number: the eight-byte payload holds only 5, which would fit a
  // DWORD, and is still refused with ERROR_MORE_DATA.
  const Case cases[] = {
      {"container DWORD", Case::kContainer, REG_DWORD, &dword, 4, 0, 300},
      // The stored type is not looked at; a short payload fills the low bytes.
      {"container of two bytes", Case::kContainer, REG_BINARY, twoBytes, 2, 0, 0x1234},
      {"container of eight bytes", Case::kContainer, REG_QWORD, &qword, 8, ERROR_MORE_DATA, 0},
      {"plain REG_DWORD", Case::kPlain, REG_DWORD, &dword, 4, kNotAContainer, 0},
      {"plain binary that is no container", Case::kPlain, REG_BINARY, garbage, sizeof(garbage), kNotAContainer, 0},
      {"missing", Case::kMissing, 0, nullptr, 0, ERROR_FILE_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name for each case keeps the "missing" case truly missing and stops one case from
    // reading what another one stored.
    const std::wstring name = ZyrTest::UniqueName(L"setting");
    if (c.form == Case::kContainer) {
      ASSERT_EQ(WriteContainer(name.c_str(), c.type, c.data, c.bytes), 0);
    } else if (c.form == Case::kPlain) {
      ASSERT_EQ(WritePlain(name.c_str(), c.type, c.data, c.bytes), 0);
    }
    // The filler shows whether the upper bytes are cleared. The payload 0x34, 0x12 must come back
    // as 0x1234; a reader that copied only two bytes would leave 0xCCCC1234.
    DWORD value = 0xCCCCCCCC;
    EXPECT_EQ(ReadSettingValue(Path(), name.c_str(), &value), c.result);
    // The output is checked on success only; what it holds after an error is not part of the
    // contract tested here.
    if (c.result == 0) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(OobeSettingsTest, ADamagedContainerIsNotRead) {
  ASSERT_EQ(WriteContainerDword(L"MaximumDelay", 3), 0);
  // The buffer has to take the whole container, since the query fails when the data is larger. On
  // return size holds the stored length, so size - 1 is the last byte.
  BYTE stored[64] = {};
  DWORD size = sizeof(stored);
  ASSERT_EQ(RegQueryValueExW(key_.Get(), L"MaximumDelay", nullptr, nullptr, stored, &size), 0);
  // XOR with a non-zero constant changes the byte whatever it was, so the damage is certain.
  stored[size - 1] ^= 0x5A;  // the scrambled payload
  ASSERT_EQ(WritePlain(L"MaximumDelay", REG_BINARY, stored, size), 0);
  DWORD value = 0;
  // The raw reader reports the error, while ReadSetting hides it and gives its fallback of 10 and
  // not the stored 3.
  EXPECT_EQ(ReadSettingValue(Path(), L"MaximumDelay", &value), kNotAContainer);
  EXPECT_EQ(ReadSetting(Path(), kGetMaximumDelay), 10u);
}

TEST_F(OobeSettingsTest, EachGetterUsesItsValueOrFallsBackWhenItCannotBeRead) {
  struct Case {
    const SettingGetter& getter;
    DWORD fallback;
    DWORD stored;
  };
  const Case cases[] = {
      {kGetMaximumDelay, 10, 3},   {kGetMinimumDelay, 2, 7},   {kGetMaxWaitTime, 256, 1024},
      {kGetIdleTimeCPU, 80, 300},  {kGetIdleTimeDisk, 50, 75}, {kGetQueryInterval, 60, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.getter.valueName)));
    // The name is removed first so that the first check sees no value. After that each write
    // replaces the previous form under the same name: plain, then container.
    RegDeleteValueW(key_.Get(), c.getter.valueName);
    EXPECT_EQ(ReadSetting(Path(), c.getter), c.fallback) << "missing";
    const DWORD plain = c.stored;
    ASSERT_EQ(WritePlain(c.getter.valueName, REG_DWORD, &plain, sizeof(plain)), 0);
    EXPECT_EQ(ReadSetting(Path(), c.getter), c.fallback) << "plain REG_DWORD";
    ASSERT_EQ(WriteContainerDword(c.getter.valueName, c.stored), 0);
    EXPECT_EQ(ReadSetting(Path(), c.getter), c.stored) << "container";
  }
}

TEST_F(OobeSettingsTest, ZeroMeansNoMinimumDelayButNeverAZeroIdleCheckPeriod) {
  struct Case {
    const SettingGetter& getter;
    DWORD expected;
  };
  // Zero is an ordinary value for the first three getters. Only the query interval turns a stored
  // zero into its fallback of 60, so the period between idle checks cannot become zero.
  const Case cases[] = {{kGetMinimumDelay, 0}, {kGetMaximumDelay, 0}, {kGetIdleTimeCPU, 0}, {kGetQueryInterval, 60}};
  for (const Case& c : cases) {
    ASSERT_EQ(WriteContainerDword(c.getter.valueName, 0), 0);
    EXPECT_EQ(ReadSetting(Path(), c.getter), c.expected) << c.getter.function;
  }
}

TEST(ScaledMilliseconds, LongDelaysAreCappedInsteadOfWrapping) {
  struct Case {
    DWORD count;
    DWORD unit;
    DWORD cap;
    DWORD expected;
  };
  // The product has to be formed in more than 32 bits before it is compared with the cap. 35791
  // minutes give 2147460000 ms and pass unchanged; 4294968 seconds give 4294968000, which would
  // wrap to 704 ms, so the cap is returned.
  const Case cases[] = {
      {10, kMillisecondsPerMinute, kUserTimerMaximum, 600000},
      {0, kMillisecondsPerMinute, kMaximumSleepMs, 0},
      {35791, kMillisecondsPerMinute, kUserTimerMaximum, 2147460000},
      // 71583 minutes wrap in 32 bits to about 12.7 seconds.
      {71583, kMillisecondsPerMinute, kUserTimerMaximum, kUserTimerMaximum},
      {71583, kMillisecondsPerMinute, kMaximumSleepMs, kMaximumSleepMs},
      {0xFFFFFFFF, kMillisecondsPerMinute, kMaximumSleepMs, kMaximumSleepMs},
      {4294968, kMillisecondsPerSecond, kUserTimerMaximum, kUserTimerMaximum},
      {60, kMillisecondsPerSecond, kUserTimerMaximum, 60000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaledMilliseconds(c.count, c.unit, c.cap), c.expected) << c.count << " x " << c.unit;
  }
}

TEST_F(OobeSettingsTest, GettersLogThroughTheStreamWithTheirNamesAndTheNumberUsed) {
  const std::wstring path = key_.Path();
  ASSERT_EQ(WriteContainerDword(kValueIdleTimeCPU, 90), 0);
  // The log builder and the source file name are set for the whole process, so replacing them here
  // would affect other tests. The path is captured by value because the body runs on its own.
  ZYR_EXPECT_IN_FRESH_PROCESS(([path] {
    // State and builder are static so that they stay alive for as long as the process may still
    // log through them.
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakePlainLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    SetLogStreamSourceFile(kLogSourceFile);
    // MemoryMB was not written, so this read logs two records: the failure, then the fallback
    // used. The next read finds its value and logs one, which makes three.
    EXPECT_EQ(ReadSetting(path.c_str(), kGetMaxWaitTime), 256u);
    EXPECT_EQ(ReadSetting(path.c_str(), kGetIdleTimeCPU), 90u);
    const std::vector<LoggedRecord> records = state->Records();
    struct Expected {
      const wchar_t* function;
      const wchar_t* text;
    };
    const Expected expected[] = {
        {L"GetMemory", L"GetMaxWaitTime() , failed to retrieve MemoryMB"},
        {L"GetMemory", L"GetMemoryMB()  dwMemoryMB : 256"},
        {L"GetIdleTimeCPU", L"GetIdleTimeCPU()  dwIdleTimeCPU : 90"},
    };
    // The count is asserted first because the loop indexes three records without a further check.
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(records[i].function, expected[i].function);
      EXPECT_EQ(records[i].text, expected[i].text);
      EXPECT_EQ(records[i].level, LOG_LEVEL_NORMAL);
      EXPECT_EQ(records[i].sourceFile, L"OobeSentry.cpp");
    }
    EXPECT_EQ(builder.lastNames.group, L"Common");
  }));
}

}  // namespace
}  // namespace OobeIdle
