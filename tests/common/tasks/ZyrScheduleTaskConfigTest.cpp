/*
 * Tests how a task record is stored in the registry under one subkey per task, and how it is
 * checked on the way back. Each test works below a scratch key: an accessor rooted there is handed
 * to the task object, while the seed and peek helpers reach the same place directly, to plant
 * values or to look at the stored form. A usual run writes a valid record, changes something,
 * reads it back and compares whole records. The last test swaps in an accessor that notes the
 * order of writes, because the place of Type in that order matters to the scheduler.
 */
#include "tasks/ZyrScheduleTaskConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "RegistrySeed.h"
#include "TestSupport.h"

namespace {

using ZyrTest::AccessorRootedAt;
using ZyrTest::KeyExists;
using ZyrTest::PeekValue;
using ZyrTest::ScratchRegKey;
using ZyrTest::SeedDword;
using ZyrTest::SeedText;

// Relative to the root that the accessor was given, so it has no hive and no leading backslash.
// The tests append a backslash and the task name to reach one task's key.
const std::wstring kScheduler = L"SOFTWARE\\Ombrix Security\\ZYR\\SCHEDULER";

// The common starting point: with a valid name, this record reads back without change. Tests alter
// single fields of it, so a difference after reading can be put down to the altered field. A new
// checked field needs an accepted value here, or the comparisons of whole records fail.
TaskRecord ValidRecord(const std::wstring& name) {
  TaskRecord record;
  record.Name = name;
  record.Description = L"Automatic download of the suite";
  record.Path = L"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrCommonBuild.exe";
  record.Param = L"/context=4";
  record.Type = TaskTypePeriodic;
  record.LaunchMode = TaskLaunchSchedulerContext;
  record.IntervalInSec = 14400;
  record.RebootWaitCount = 0;
  record.Settings = TaskSettingsNotFullScreen | TaskSettingsNotOnBattery;
  record.EnvWaitIntervalInSec = 1800;
  record.WaitForComplete = 1;
  return record;
}

TEST(ZyrScheduleTaskConfigTest, WrittenRecordsReadBackIdentically) {
  ScratchRegKey scratch;
  auto reg = AccessorRootedAt(scratch);
  std::vector<TaskRecord> records{ValidRecord(L"AutoDownload"), ValidRecord(L"VEKDownload"), ValidRecord(L"Reboot")};
  // The second and third records cover other accepted forms: a path that starts with an
  // environment variable, empty texts, and numbers at the edge of their range. 2764800 seconds are
  // 32 days, the longest interval kept; 100 is the highest reboot count kept and 60 the shortest
  // environment wait.
  records[1].Type = TaskTypePostOobe;
  records[1].Path = L"%ProgramFiles%\\Ombrix Security\\ZYR\\ZyrCommonBuild.exe";
  records[1].LaunchMode = TaskLaunchUserSession;
  records[1].WaitForComplete = 0;
  records[1].Settings = 0xFFFFFFFFu;  // not checked
  records[2].Type = TaskTypeReboot;
  records[2].IntervalInSec = 2764800;
  records[2].RebootWaitCount = 100;
  records[2].EnvWaitIntervalInSec = 60;
  records[2].Description = L"";
  records[2].Param = L"";
  for (const auto& record : records) {
    SCOPED_TRACE(testing::Message() << "task " << (&record - records.data()));
    CZyrScheduleTaskConfig writer(record.Name, reg);
    EXPECT_EQ(0, writer.Write(record));
    // A second object does the reading, so the values have to come from the registry and not from
    // anything the writer may still hold.
    CZyrScheduleTaskConfig reader(record.Name, reg);
    TaskRecord read;
    EXPECT_EQ(0, reader.Read(read));
    EXPECT_EQ(record, read);
  }

  // The layout: one subkey per task, numbers as DWORD and texts as REG_SZ.
  DWORD type = 0;
  std::vector<BYTE> data;
  // Reads past the accessor, since a wrong value type that is written and read alike would go
  // unnoticed in the round trip above.
  ASSERT_EQ(ERROR_SUCCESS, PeekValue(scratch.Get(), kScheduler + L"\\AutoDownload", L"IntervalInSec", &type, &data));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  ASSERT_EQ(ERROR_SUCCESS, PeekValue(scratch.Get(), kScheduler + L"\\AutoDownload", L"Param", &type, &data));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
}

TEST(ZyrScheduleTaskConfigTest, EachFieldIsCheckedWhenRead) {
  using Seed = std::function<void(HKEY root, const std::wstring& key)>;
  using Expect = std::function<void(TaskRecord&)>;
  // Builds a seed that plants one number later, once the scratch key exists. The captures are
  // copies, but name is copied as a pointer, so it must point to text that outlives the table,
  // such as a literal.
  auto dword = [](const wchar_t* name, DWORD value) -> Seed {
    return [=](HKEY root, const std::wstring& key) { ASSERT_EQ(0, SeedDword(root, key, name, value)); };
  };
  auto text = [](const wchar_t* name, std::wstring value) -> Seed {
    // A fatal assertion needs a function that returns void, and it leaves just this lambda; the
    // test itself goes on after a failed seed.
    return [=](HKEY root, const std::wstring& key) { ASSERT_EQ(0, SeedText(root, key, name, value)); };
  };
  // A number outside its range reads as 0, not as the nearest limit: an interval of 299 gives 0
  // and 300 stays. A refused Param takes Path down with it, so the program cannot be started
  // without the arguments it was meant to get; a refused Path leaves Param alone. The long path
  // has 7 + 4989 + 4 = 5000 characters.
  struct Case {
    const char* label;
    Seed seed;
    Expect expect;  // applied to the valid record
  } cases[] = {
      {"Type 0 kept", dword(L"Type", 0), [](TaskRecord& r) { r.Type = 0; }},
      {"Type 1 kept", dword(L"Type", 1), [](TaskRecord& r) { r.Type = 1; }},
      {"Type 4 kept", dword(L"Type", 4), [](TaskRecord& r) { r.Type = 4; }},
      {"Type 5 reads 0", dword(L"Type", 5), [](TaskRecord& r) { r.Type = 0; }},
      {"Type -1 reads 0", dword(L"Type", 0xFFFFFFFFu), [](TaskRecord& r) { r.Type = 0; }},
      {"LaunchMode 0 kept", dword(L"LaunchMode", 0), [](TaskRecord& r) { r.LaunchMode = 0; }},
      {"LaunchMode 2 reads 0", dword(L"LaunchMode", 2), [](TaskRecord& r) { r.LaunchMode = 0; }},
      {"WaitForComplete 2 reads 0", dword(L"WaitForComplete", 2), [](TaskRecord& r) { r.WaitForComplete = 0; }},
      {"RebootWaitCount 100 kept", dword(L"RebootWaitCount", 100), [](TaskRecord& r) { r.RebootWaitCount = 100; }},
      {"RebootWaitCount 101 reads 0", dword(L"RebootWaitCount", 101), [](TaskRecord& r) { r.RebootWaitCount = 0; }},
      {"IntervalInSec 299 reads 0", dword(L"IntervalInSec", 299), [](TaskRecord& r) { r.IntervalInSec = 0; }},
      {"IntervalInSec 300 kept", dword(L"IntervalInSec", 300), [](TaskRecord& r) { r.IntervalInSec = 300; }},
      {"IntervalInSec 2764800 kept", dword(L"IntervalInSec", 2764800),
       [](TaskRecord& r) { r.IntervalInSec = 2764800; }},
      {"IntervalInSec 2764801 reads 0", dword(L"IntervalInSec", 2764801), [](TaskRecord& r) { r.IntervalInSec = 0; }},
      {"EnvWait 59 reads 0", dword(L"EnvWaitIntervalInSec", 59), [](TaskRecord& r) { r.EnvWaitIntervalInSec = 0; }},
      {"EnvWait 60 kept", dword(L"EnvWaitIntervalInSec", 60), [](TaskRecord& r) { r.EnvWaitIntervalInSec = 60; }},
      {"EnvWait 14400 kept", dword(L"EnvWaitIntervalInSec", 14400),
       [](TaskRecord& r) { r.EnvWaitIntervalInSec = 14400; }},
      {"EnvWait 14401 reads 0", dword(L"EnvWaitIntervalInSec", 14401),
       [](TaskRecord& r) { r.EnvWaitIntervalInSec = 0; }},
      {"Settings not checked", dword(L"Settings", 0x12345678), [](TaskRecord& r) { r.Settings = 0x12345678; }},
      {"Description with @ reads empty", text(L"Description", L"mail@example"),
       [](TaskRecord& r) { r.Description = L""; }},
      {"Name value is not what names the task", text(L"Name", L"bad;name"), [](TaskRecord&) {}},
      {"Path of the wrong form reads empty", text(L"Path", L"C:\\Program Files (x86)\\ZYR\\ZyrCommonBuild.exe"),
       [](TaskRecord& r) { r.Path = L""; }},
      {"5,000-character Path reads empty", text(L"Path", L"C:\\zyr\\" + std::wstring(4989, L'a') + L".exe"),
       [](TaskRecord& r) { r.Path = L""; }},
      {"Param with % empties Param and Path", text(L"Param", L"/context=%TEMP%"),
       [](TaskRecord& r) { r.Param = L""; r.Path = L""; }},
      {"Param with ; empties both", text(L"Param", L"/context=4;calc"),
       [](TaskRecord& r) { r.Param = L""; r.Path = L""; }},
      {"Param with & empties both", text(L"Param", L"/context=4 & calc"),
       [](TaskRecord& r) { r.Param = L""; r.Path = L""; }},
      {"Param /context=2 kept", text(L"Param", L"/context=2"), [](TaskRecord& r) { r.Param = L"/context=2"; }},
      {"Type stored as text is not read", text(L"Type", L"3"), [](TaskRecord& r) { r.Type = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    auto reg = AccessorRootedAt(scratch);
    const TaskRecord valid = ValidRecord(L"AutoDownload");
    CZyrScheduleTaskConfig task(L"AutoDownload", reg);
    // The full record goes in first and the seed then overwrites one value directly in the
    // registry. In the reverse order the write would replace the planted value.
    ASSERT_EQ(0, task.Write(valid));
    c.seed(scratch.Get(), kScheduler + L"\\AutoDownload");
    TaskRecord expected = valid;
    c.expect(expected);
    TaskRecord read;
    // The result is not compared, as the table states only what the record must hold after
    // reading.
    task.Read(read);
    EXPECT_EQ(expected, read);
  }
}

TEST(ZyrScheduleTaskConfigTest, MissingValuesKeepTheCallersFieldsExceptTheCodes) {
  ScratchRegKey scratch;
  auto reg = AccessorRootedAt(scratch);
  // Creates the key with nothing but Name in it, so the key can be opened while the other values
  // are missing.
  ASSERT_EQ(0, SeedText(scratch.Get(), kScheduler + L"\\Sparse", L"Name", L"Sparse"));
  CZyrScheduleTaskConfig task(L"Sparse", reg);

  TaskRecord read;
  read.Description = L"caller";
  read.Path = L"C:\\caller\\x.exe";
  read.Param = L"/caller";
  // The codes start at values other than 0, so the zeros expected below must have been set by
  // Read.
  read.Type = 3;
  read.LaunchMode = 1;
  read.IntervalInSec = 600;
  read.RebootWaitCount = 2;
  read.Settings = 8;
  read.EnvWaitIntervalInSec = 1800;
  read.WaitForComplete = 1;
  // A missing value is reported even though Read still fills in what it can.
  EXPECT_EQ(ERROR_CANTREAD, task.Read(read));

  TaskRecord expected = read;
  expected.Name = L"Sparse";
  expected.Type = 0;
  expected.LaunchMode = 0;
  expected.WaitForComplete = 0;
  EXPECT_EQ(expected, read);

  // The getters that always succeed.
  CZyrScheduleTaskConfig absent(L"Absent", reg);
  std::wstring name;
  DWORD number = 5;
  int flag = 1;
  // The name comes from the object and needs no key: nothing was ever written for this task.
  EXPECT_EQ(0, absent.GetName(name));
  EXPECT_EQ(L"Absent", name);
  EXPECT_EQ(0, absent.GetRebootWaitCount(number));
  EXPECT_EQ(0, absent.GetIntervalInSec(number));
  // flag starts at 1, so the 0 below is set by the getter, which reports success although there is
  // no key.
  EXPECT_EQ(0, absent.GetWaitForComplete(flag));
  EXPECT_EQ(0, flag);
  int type = 3;
  // With no key at all the error is ERROR_CANTOPEN, while a present key that lacks the value gives
  // ERROR_CANTREAD. The output is set to 0 in spite of the error.
  EXPECT_EQ(ERROR_CANTOPEN, absent.GetType(type));
  EXPECT_EQ(0, type);
}

TEST(ZyrScheduleTaskConfigTest, RunTimesAreSignedSecondsStoredAsQword) {
  ScratchRegKey scratch;
  auto reg = AccessorRootedAt(scratch);
  CZyrScheduleTaskConfig task(L"AutoDownload", reg);
  ASSERT_EQ(0, task.Write(ValidRecord(L"AutoDownload")));

  LONGLONG untouched = 42;
  // Write stores no run times, so both are still missing here. Unlike GetType, these getters must
  // leave the caller's variable alone when they fail.
  EXPECT_EQ(ERROR_CANTREAD, task.GetNextRun(untouched));
  EXPECT_EQ(ERROR_CANTREAD, task.GetLastRun(untouched));
  EXPECT_EQ(42, untouched);

  // The values cover zero, negative numbers, both ends of the signed 64-bit range and 4102444800,
  // which does not fit a signed 32-bit number. A detour through a narrower or unsigned type would
  // change at least one of them.
  for (LONGLONG seconds : {LONGLONG{0}, LONGLONG{1700000000}, LONGLONG{-1}, LONGLONG{INT64_MIN},
                           LONGLONG{INT64_MAX}, LONGLONG{4102444800}}) {
    SCOPED_TRACE(testing::Message() << seconds);
    EXPECT_EQ(0, task.SetNextRun(seconds));
    // Half the value goes into the other field, so that mixing up the two is noticed: 1700000000
    // is stored next to 850000000. Division truncates toward zero, so -1 gives 0 here.
    EXPECT_EQ(0, task.SetLastRun(seconds / 2));
    // 7 is none of the stored values, so a getter that reports success without setting its output
    // is caught.
    LONGLONG next = 7, last = 7;
    EXPECT_EQ(0, task.GetNextRun(next));
    EXPECT_EQ(0, task.GetLastRun(last));
    EXPECT_EQ(seconds, next);
    EXPECT_EQ(seconds / 2, last);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, PeekValue(scratch.Get(), kScheduler + L"\\AutoDownload", L"NextRun", &type, &data));
    EXPECT_EQ(static_cast<DWORD>(REG_QWORD), type);
    EXPECT_EQ(8u, data.size());
  }

  // Settings can be changed alone, without writing the whole record again.
  EXPECT_EQ(0, task.SetSettings(TaskSettingsDeleteAfterRun));
  DWORD settings = 0;
  EXPECT_EQ(0, task.GetSettings(settings));
  EXPECT_EQ(static_cast<DWORD>(TaskSettingsDeleteAfterRun), settings);
}

TEST(ZyrScheduleTaskConfigTest, WriteRefusesARecordNotNamingThisTask) {
  // The record must name the same task as the object, and that name must be usable as a single key
  // directly below SCHEDULER. "A\B" matches on both sides and is still refused, because the
  // backslash would create a key within a key.
  struct Case {
    const char* label;
    std::wstring taskName;
    std::wstring recordName;
  } cases[] = {
      {"empty name", L"", L""},
      {"nested key", L"A\\B", L"A\\B"},
      {"record names another task", L"AutoDownload", L"VEKDownload"},
      {"empty record name", L"AutoDownload", L""},
      {"forbidden text", L"Auto;Download", L"Auto;Download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    auto reg = AccessorRootedAt(scratch);
    CZyrScheduleTaskConfig task(c.taskName, reg);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, task.Write(ValidRecord(c.recordName)));
    // Looks for the parent key, not the task's: a refused write must stop before it creates
    // anything.
    EXPECT_FALSE(KeyExists(scratch.Get(), kScheduler));
  }

  // A record whose name differs only in case names the same key.
  ScratchRegKey scratch;
  // Registry key names are compared without case, so "autodownload" and "AutoDownload" lead to the
  // same key and the name check has to treat them as equal.
  CZyrScheduleTaskConfig task(L"AutoDownload", AccessorRootedAt(scratch));
  EXPECT_EQ(0, task.Write(ValidRecord(L"autodownload")));
}

TEST(ZyrScheduleTaskConfigTest, DeleteRemovesOnlyThisTasksKey) {
  ScratchRegKey scratch;
  auto reg = AccessorRootedAt(scratch);
  for (const wchar_t* name : {L"AutoDownload", L"VEKDownload"}) {
    CZyrScheduleTaskConfig task(name, reg);
    ASSERT_EQ(0, task.Write(ValidRecord(name)));
  }
  CZyrScheduleTaskConfig autoDownload(L"AutoDownload", reg);
  EXPECT_EQ(0, autoDownload.Delete());
  EXPECT_FALSE(KeyExists(scratch.Get(), kScheduler + L"\\AutoDownload"));
  EXPECT_TRUE(KeyExists(scratch.Get(), kScheduler + L"\\VEKDownload"));
  // Deleting a second time is reported as an error and not passed over as already done.
  EXPECT_EQ(ERROR_CANTREAD, autoDownload.Delete());

  // An empty name appended to the scheduler path would point at the key that holds all tasks.
  // Delete must refuse it, or one unnamed object could remove every task.
  CZyrScheduleTaskConfig unnamed(L"", reg);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, unnamed.Delete());
  EXPECT_TRUE(KeyExists(scratch.Get(), kScheduler));
}

}  // namespace

// Records a value name per write, in order.
class WriteOrderReg : public CYXReg {
 public:
  // Filled before the write is passed on, so a write that fails is listed as well.
  std::vector<std::wstring> written;
  // Both overloads forward to the base class, so the values still reach the registry and the
  // writer sees the real result codes. Writes through other overloads are not listed.
  int Write(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& text) override {
    written.push_back(valueName);
    return CYXReg::Write(keyPath, valueName, text);
  }
  int Write(const std::wstring& keyPath, const std::wstring& valueName, DWORD value) override {
    written.push_back(valueName);
    return CYXReg::Write(keyPath, valueName, value);
  }
};

TEST(ZyrScheduleTaskConfigTest, TypeIsWrittenLastSoThatAHalfWrittenRecordHasNone) {
  // The scheduler deletes a key whose Type reads invalid, but keeps one
  // without Type: a record seen while it is written must not have its Type yet.
  ScratchRegKey scratch;
  auto reg = std::make_shared<WriteOrderReg>();
  // The root has to be set before the first write, so that the record lands below the scratch key.
  reg->SetRoot(scratch.Get());
  CZyrScheduleTaskConfig writer(L"AutoDownload", reg);
  ASSERT_EQ(0, writer.Write(ValidRecord(L"AutoDownload")));
  // One write for each of the eleven fields. The count guards the check below: a field written
  // twice or left out would change it. A new stored field has to raise this number and must be
  // written before Type.
  ASSERT_EQ(11u, reg->written.size());
  EXPECT_EQ(L"Type", reg->written.back());
}
