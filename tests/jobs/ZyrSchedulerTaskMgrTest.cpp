// The task manager against a scratch registry root (the SCHEDULER key and the
// store's configuration live under it), a store of its own and an update
// event of its own. The registry branch is taken when the scheduler's key
// opens in the 64-bit view, where it lives; the store branch of a caller without that
// right is driven by leaving the key out, or by a manager whose administrator
// test is replaced.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScratchStore.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "config/ConfigConstants.h"
#include "tasks/TaskConstants.h"
#include "tasks/ZyrScheduleTaskConfig.h"
#include "ZyrSchedulerTaskMgr.h"

namespace {

// Long enough to tell the two kinds of notification apart: an administrator's call must finish in
// less than 400 ms, a user's must take at least 380 ms.
constexpr DWORD kNotifyDelayMs = 400;

// Builds the valid record that the tests start from. Fields not set here keep the values
// NewTaskRecord gives them, and the interval of 10800 s (three hours) lies well inside the
// accepted range of 300 to 2,764,800 s, so a case that changes one field is judged on that field.
TaskRecord JobRecord(const std::wstring& name = Zyr::kTaskNameVekDownload) {
  TaskRecord task = CZyrScheduleTaskMgr::NewTaskRecord();
  task.Name = name;
  task.Description = L"VEKDownload task";
  task.Path = L"C:\\zyr\\core\\ZyrCommonBuild.exe";
  task.Param = Zyr::kJobParamVekDownload;
  task.Type = TaskTypePeriodic;
  task.LaunchMode = TaskLaunchSchedulerContext;
  task.IntervalInSec = 10800;
  // Deliberately not zero: the registry keeps this value while the store form drops it, so a
  // record read back shows 1 or 0 depending on the way it went.
  task.WaitForComplete = 1;
  return task;
}

// A manager whose administrator test gives a fixed answer (a caller without
// administrator rights cannot be had under Wine, where the user is one).
class FixedRoleTaskMgr : public CZyrScheduleTaskMgr {
 public:
  FixedRoleTaskMgr(const Options& options, bool administrator)
      : CZyrScheduleTaskMgr(options), administrator_(administrator) {}
  // The manager's add and delete reach this override through the virtual call, so a test can take
  // the registry branch even when the scheduler's key was not created beforehand.
  bool isAdmin() override { return administrator_; }

 private:
  bool administrator_;
};

// Makes isAdmin publicly callable without replacing it, so the real test of the key can be asked
// directly.
class ProbeTaskMgr : public CZyrScheduleTaskMgr {
 public:
  using CZyrScheduleTaskMgr::CZyrScheduleTaskMgr;
  using CZyrScheduleTaskMgr::isAdmin;
};

class TaskManager : public ::testing::Test {
 protected:
  // The scratch root must be good before it is handed to reg_. A fatal failure here keeps the test
  // body from running, so nothing is exercised against a half-built fixture.
  void SetUp() override {
    ASSERT_EQ(0, store_.KeyResult());
    reg_ = std::make_shared<CYXReg>();
    reg_->SetRoot(store_.Root());
    eventName_ = ZyrTest::UniqueName(L"Global\\zyrjobsnotify");
    // Manual reset and initially unset. The signal stays until ResetEvent, so a test that makes a
    // second call must reset the event first, or it would see the signal of the first call.
    event_.Reset(CreateEventW(nullptr, TRUE, FALSE, eventName_.c_str()));
    ASSERT_TRUE(event_.IsValid());
  }

  // Hands the manager the same registry object and event that the checks below use. Tests may
  // change the returned copy before building a manager from it.
  CZyrScheduleTaskMgr::Options Options() const {
    CZyrScheduleTaskMgr::Options options;
    options.reg = reg_;
    options.notifyEventName = eventName_;
    options.userModeNotifyDelayMs = kNotifyDelayMs;
    return options;
  }

  // The scheduler's key in the view the administrator test opens.
  void MakeSchedulerKey() {
    // Only the handle ends with this scope; the key itself stays in the scratch root for the rest
    // of the test.
    Halden::UniqueRegKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(store_.Root(), Zyr::kSchedulerKeyPath, 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.Put(), nullptr));
  }

  // A wait of zero only looks at the event. As it is a manual reset event, asking does not clear
  // it, so the check can be repeated.
  bool EventSet() const { return WaitForSingleObject(event_.Get(), 0) == WAIT_OBJECT_0; }

  // Opens the task's subkey in the view reg_ reports. Every failure to open counts as absent, so
  // the key must stay readable for the answer to mean something.
  bool RegistryHasTask(const std::wstring& name) const {
    Halden::UniqueRegKey key;
    const std::wstring path = std::wstring(Zyr::kSchedulerKeyPath) + L"\\" + name;
    return RegOpenKeyExW(store_.Root(), path.c_str(), 0, KEY_READ | reg_->GetViewFlags(), key.Put()) ==
           ERROR_SUCCESS;
  }

  // Uses a non-fatal check because a function that returns a value cannot hold a fatal one. After
  // a failed read the caller gets the record as Read left it, and its own comparison follows.
  TaskRecord RegistryTask(const std::wstring& name) const {
    TaskRecord task;
    CZyrScheduleTaskConfig config(name, reg_);
    EXPECT_EQ(0, config.Read(task));
    return task;
  }

  bool StoreTask(const std::wstring& name, StoreRecord* map) {
    CZyrPersistenceData data;
    return data.GetTask(name, *map) == 0;
  }

  // Declared first and so destroyed last: reg_ holds the root that belongs to this object.
  ZyrTest::ScratchStore store_;
  std::shared_ptr<CYXReg> reg_;
  std::wstring eventName_;
  Halden::UniqueHandle event_;
};

TEST_F(TaskManager, InvalidRecordsAreRefusedWithoutAnyWriteOrNotification) {
  struct Case {
    const char* what;
    void (*change)(TaskRecord&);
    bool valid;
  };
  // Interval limits are tested from both sides: 299 is refused and 300 accepted, 2,764,800 (32
  // days) accepted and 2,764,801 refused. Rows that change the type set the interval to 0 where it
  // could be a second reason for the verdict; the post-OOBE row keeps 10800 and is still valid.
  const Case cases[] = {
      {"periodic every 300 s", [](TaskRecord& t) { t.IntervalInSec = 300; }, true},
      {"periodic every 299 s", [](TaskRecord& t) { t.IntervalInSec = 299; }, false},
      {"periodic waiting for a reboot", [](TaskRecord& t) { t.RebootWaitCount = 1; }, false},
      {"reboot task with an interval", [](TaskRecord& t) { t.Type = TaskTypeReboot; t.IntervalInSec = 1; }, false},
      {"reboot task without interval", [](TaskRecord& t) { t.Type = TaskTypeReboot; t.IntervalInSec = 0; }, true},
      {"post-OOBE task waiting for a reboot", [](TaskRecord& t) { t.Type = TaskTypePostOobe; t.RebootWaitCount = 1; },
       false},
      {"post-OOBE task", [](TaskRecord& t) { t.Type = TaskTypePostOobe; }, true},
      {"type 0", [](TaskRecord& t) { t.Type = TaskTypeInvalid; }, false},
      {"type 1", [](TaskRecord& t) { t.Type = TaskTypeDeleted; t.IntervalInSec = 0; }, true},
      {"no name", [](TaskRecord& t) { t.Name.clear(); }, false},
      {"no path", [](TaskRecord& t) { t.Path.clear(); }, false},
      // Records the scheduler would read back emptied or zeroed: they could
      // never run, nor be deleted by their name.
      {"type 5", [](TaskRecord& t) { t.Type = 5; t.IntervalInSec = 0; }, false},
      {"periodic every 2,764,800 s", [](TaskRecord& t) { t.IntervalInSec = 2764800; }, true},
      {"periodic every 2,764,801 s", [](TaskRecord& t) { t.IntervalInSec = 2764801; }, false},
      {"environment wait 59 s", [](TaskRecord& t) { t.EnvWaitIntervalInSec = 59; }, false},
      {"environment wait 14,401 s", [](TaskRecord& t) { t.EnvWaitIntervalInSec = 14401; }, false},
      {"launch mode 2", [](TaskRecord& t) { t.LaunchMode = 2; }, false},
      {"wait for completion 2", [](TaskRecord& t) { t.WaitForComplete = 2; }, false},
      {"reboot count 101", [](TaskRecord& t) { t.Type = TaskTypePostOobe; t.RebootWaitCount = 101; }, false},
      {"a folder with a hyphen", [](TaskRecord& t) { t.Path = L"C:\\zyr-core\\ZyrCommonBuild.exe"; }, false},
      {"a folder with parentheses",
       [](TaskRecord& t) { t.Path = L"C:\\Program Files (x86)\\Ombrix Security\\ZyrCommonBuild.exe"; }, false},
      {"a program ending in .EXE", [](TaskRecord& t) { t.Path = L"C:\\zyr\\core\\ZyrCommonBuild.EXE"; }, false},
      {"a parameter with a percent sign", [](TaskRecord& t) { t.Param = L"/context=2%"; }, false},
      {"a description with a semicolon", [](TaskRecord& t) { t.Description = L"VEK;Download"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record for each row, so that changes do not add up from one row to the next.
    TaskRecord task = JobRecord();
    c.change(task);
    EXPECT_EQ(c.valid, CZyrScheduleTaskMgr::IsValidTask(task));
    // Valid records are judged but not added. All rows but the nameless one share one task name,
    // so an added task would make the later checks for absence fail.
    if (c.valid) continue;
    // Both branches must refuse with the same error, so the outcome does not depend on the
    // caller's rights.
    for (bool administrator : {true, false}) {
      FixedRoleTaskMgr manager(Options(), administrator);
      EXPECT_EQ(ERROR_INVALID_PARAMETER, manager.AddTask(task));
      EXPECT_FALSE(RegistryHasTask(Zyr::kTaskNameVekDownload));
      StoreRecord map;
      EXPECT_FALSE(StoreTask(Zyr::kTaskNameVekDownload, &map));
      EXPECT_FALSE(EventSet());
    }
  }
}

TEST_F(TaskManager, AdministratorTestIsTheSchedulerKeyOpeningForFullAccess) {
  ProbeTaskMgr manager(Options());
  EXPECT_FALSE(manager.isAdmin());
  // The same manager is asked again after the key appears, so the answer must come from the
  // registry at each call and not from a value kept since construction.
  MakeSchedulerKey();
  EXPECT_TRUE(manager.isAdmin());
}

TEST_F(TaskManager, AdministratorAddWritesTheWholeRecordToTheRegistryAndNotifiesAtOnce) {
  MakeSchedulerKey();
  CZyrScheduleTaskMgr manager(Options());
  const TaskRecord task = JobRecord();
  const DWORD start = GetTickCount();
  ASSERT_EQ(0, manager.AddTask(task));
  // Unsigned subtraction gives the right elapsed time even if the tick counter wraps between the
  // two readings.
  EXPECT_LT(GetTickCount() - start, kNotifyDelayMs);
  EXPECT_TRUE(EventSet());
  // Compares the whole record, including the WaitForComplete of 1 that would be lost on the way
  // through the store.
  EXPECT_EQ(task, RegistryTask(task.Name));
  StoreRecord map;
  EXPECT_FALSE(StoreTask(task.Name, &map));
}

TEST_F(TaskManager, UserAddLeavesTheStoreFormInTheStoreAndNotifiesAfterTheDelay) {
  // No scheduler key in the process's view: the caller takes the store.
  CZyrScheduleTaskMgr manager(Options());
  const TaskRecord task = JobRecord();
  const DWORD start = GetTickCount();
  ASSERT_EQ(0, manager.AddTask(task));
  // The tick counter moves in steps of roughly 10 to 16 ms, so a full wait of 400 ms can measure a
  // little short; 20 ms are allowed for that.
  EXPECT_GE(GetTickCount() - start, kNotifyDelayMs - 20);
  EXPECT_TRUE(EventSet());
  EXPECT_FALSE(RegistryHasTask(task.Name));

  StoreRecord map;
  ASSERT_TRUE(StoreTask(task.Name, &map));
  // The store form has ten values and leaves out WaitForComplete, so the record rebuilt from it
  // carries 0 there although 1 was added.
  EXPECT_EQ(10u, map.size());
  EXPECT_EQ(0u, map.count(Zyr::kTaskValueWaitForComplete));
  TaskRecord stored;
  TaskRecordFromMap(map, stored);
  TaskRecord expected = task;
  expected.WaitForComplete = 0;
  EXPECT_EQ(expected, stored);
}

TEST_F(TaskManager, AddWithoutTheServiceStillWritesAndReportsSuccess) {
  for (bool administrator : {true, false}) {
    SCOPED_TRACE(administrator ? "administrator" : "user");
    CZyrScheduleTaskMgr::Options options = Options();
    // No event of this name is created, so there is nothing to signal. The add must still return
    // 0, because the record is already written.
    options.notifyEventName = ZyrTest::UniqueName(L"Global\\zyrjobsnoservice");
    FixedRoleTaskMgr manager(options, administrator);
    const std::wstring name = administrator ? L"AdminTask" : L"UserTask";
    ASSERT_EQ(0, manager.AddTask(JobRecord(name)));
    StoreRecord map;
    // The two checks together demand exactly one place: the registry for the administrator, the
    // store for the user.
    EXPECT_EQ(administrator, RegistryHasTask(name));
    EXPECT_EQ(!administrator, StoreTask(name, &map));
  }
}

TEST_F(TaskManager, FailedRegistryWriteLeavesNoSubkeyBehind) {
  MakeSchedulerKey();
  // The task's key exists but refuses new values: the write fails part-way.
  const std::wstring path = std::wstring(Zyr::kSchedulerKeyPath) + L"\\" + Zyr::kTaskNameVekDownload;
  {
    Halden::UniqueRegKey key;
    // This handle gets full access before the key's rights are narrowed. Access is checked when a
    // key is opened, so the handle can still set the new descriptor.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(store_.Root(), path.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | reg_->GetViewFlags(), nullptr, key.Put(), nullptr));
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    // Read and delete only.
    BYTE aclBytes[256];
    PACL acl = reinterpret_cast<PACL>(aclBytes);
    InitializeAcl(acl, sizeof(aclBytes), ACL_REVISION);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // Without the right to set values the write fails. DELETE lets the manager remove the key, and
    // KEY_READ lets RegistryHasTask still find it if it were left behind.
    AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | DELETE | WRITE_DAC, everyone);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, &descriptor));
    FreeSid(everyone);
  }
  CZyrScheduleTaskMgr manager(Options());
  EXPECT_EQ(ERROR_CANTWRITE, manager.AddTask(JobRecord()));
  // The subkey existed before the call, yet it must be gone: a failed add removes the task's key
  // rather than leave a partial record for the scheduler.
  EXPECT_FALSE(RegistryHasTask(Zyr::kTaskNameVekDownload));
  EXPECT_FALSE(EventSet());
}

TEST_F(TaskManager, AdministratorDeleteRemovesTheKeyAndNotifies) {
  MakeSchedulerKey();
  CZyrScheduleTaskMgr manager(Options());
  ASSERT_EQ(0, manager.AddTask(JobRecord()));
  // The add has already set the event; without this reset the check after the delete would pass
  // whatever the delete did.
  ResetEvent(event_.Get());

  EXPECT_EQ(0, manager.DeleteTask(Zyr::kTaskNameVekDownload));
  EXPECT_FALSE(RegistryHasTask(Zyr::kTaskNameVekDownload));
  EXPECT_TRUE(EventSet());

  ResetEvent(event_.Get());
  EXPECT_NE(0, manager.DeleteTask(L"NoSuchTask"));
  EXPECT_FALSE(EventSet());
  EXPECT_EQ(ERROR_INVALID_PARAMETER, manager.DeleteTask(L""));
  EXPECT_FALSE(EventSet());
}

TEST_F(TaskManager, UserDeleteWritesADeletedRecordWithTheFoundValuesIntoTheStore) {
  struct Case {
    const wchar_t* what;
    bool inRegistry;
    bool inStore;
  };
  const Case cases[] = {
      {L"registry only", true, false},
      {L"store only", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what, c.what + wcslen(c.what)));
    // Empties the store so that a deleted record from the previous row cannot satisfy this one.
    // The registry is not emptied, which is why the rows use different names.
    CZyrPersistenceData().ClearTasks();
    const std::wstring name = c.inRegistry ? L"RegistryTask" : L"StoreTask";
    TaskRecord task = JobRecord(name);
    // Text of the row's own, so the comparison below proves that the deleted record took its
    // values from the task found.
    task.Description = c.what;
    if (c.inRegistry) {
      ASSERT_EQ(0, FixedRoleTaskMgr(Options(), true).AddTask(task));
    }
    if (c.inStore) {
      ASSERT_EQ(0, FixedRoleTaskMgr(Options(), false).AddTask(task));
    }
    ResetEvent(event_.Get());

    FixedRoleTaskMgr user(Options(), false);
    const DWORD start = GetTickCount();
    ASSERT_EQ(0, user.DeleteTask(name));
    EXPECT_GE(GetTickCount() - start, kNotifyDelayMs - 20);
    EXPECT_TRUE(EventSet());

    StoreRecord map;
    ASSERT_TRUE(StoreTask(name, &map));
    TaskRecord stored;
    TaskRecordFromMap(map, stored);
    TaskRecord expected = task;
    // Just the type changes; the other values must be those found. WaitForComplete is 0 even for
    // the registry row, where 1 was stored, because the result has gone through the store form.
    expected.Type = TaskTypeDeleted;
    expected.WaitForComplete = 0;
    EXPECT_EQ(expected, stored);
    // The registry record is left for the service to remove.
    EXPECT_EQ(c.inRegistry, RegistryHasTask(name));
  }
}

TEST_F(TaskManager, UserDeleteOfATaskFoundNowhereFailsWithoutNotification) {
  FixedRoleTaskMgr user(Options(), false);
  EXPECT_NE(0, user.DeleteTask(L"NoSuchTask"));
  EXPECT_FALSE(EventSet());
  StoreRecord map;
  // A name found in neither place must not leave a deleted record in the store.
  EXPECT_FALSE(StoreTask(L"NoSuchTask", &map));
}

}  // namespace
