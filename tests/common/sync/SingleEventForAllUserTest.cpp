/*
 * Checks CSingleEventForAllUser against real kernel objects: which rights a second account gets,
 * whether two objects of one name share one event, whether handles stay out of child processes,
 * and what Set and Reset answer without a handle. Rights are tried through RunObjProbe, whose
 * result is compared with a Win32 error code, while the event's state is read by waiting on
 * GetHandle. Names come from UniqueName, which keeps the tests off each other's objects.
 */
#include "sync/SingleEventForAllUser.h"

#include <gtest/gtest.h>

#include "ObjProbe.h"
#include "sync/SingleMutexForAllUser.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrTest::RunObjProbe;
using ZyrTest::UniqueName;

TEST(SingleEventForAllUserTest, AnotherAccountMaySetAndWaitButNotChangeProtection) {
  const std::wstring name = L"Global\\" + UniqueName(L"zyrevent");
  CSingleEventForAllUser event(name);
  ASSERT_NE(nullptr, event.GetHandle());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event.GetHandle(), 0));  // created not signalled

  struct Case {
    const wchar_t* right;
    DWORD access;
    DWORD expected;
  } cases[] = {
      {L"EVENT_MODIFY_STATE | SYNCHRONIZE", EVENT_MODIFY_STATE | SYNCHRONIZE, ERROR_SUCCESS},
      {L"READ_CONTROL", READ_CONTROL, ERROR_SUCCESS},
      {L"WRITE_DAC", WRITE_DAC, ERROR_ACCESS_DENIED},
      {L"WRITE_OWNER", WRITE_OWNER, ERROR_ACCESS_DENIED},
      {L"DELETE", DELETE, ERROR_ACCESS_DENIED},
      {L"EVENT_ALL_ACCESS", EVENT_ALL_ACCESS, ERROR_ACCESS_DENIED},
  };
  // An open is granted whole or not at all, so one denied bit is enough: EVENT_ALL_ACCESS is
  // 0x1F0003, which contains WRITE_DAC, WRITE_OWNER and DELETE (0xD0000 together), and fails
  // although its set and wait bits pass in the first case.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.right);
    EXPECT_EQ(c.expected, RunObjProbe({L"open", L"event", name, ZyrTest::Hex(c.access), L"nonowner"}));
  }

  // The other account opens the existing event through its own object and
  // sets it; the manual-reset event stays set until reset.
  EXPECT_EQ(0u, RunObjProbe({L"set", name, L"nonowner"}));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.GetHandle(), 0));
  // The second wait tells the two kinds of event apart: an auto-reset event would have been
  // consumed by the first and would time out here.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.GetHandle(), 0));
  EXPECT_TRUE(event.Reset());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event.GetHandle(), 0));
}

TEST(SingleEventForAllUserTest, AnExistingEventIsOpenedAndCanBeWaitedOn) {
  const std::wstring name = L"Global\\" + UniqueName(L"zyrevent");
  CSingleEventForAllUser creator(name);
  CSingleEventForAllUser opener(name);
  ASSERT_NE(nullptr, opener.GetHandle());
  EXPECT_TRUE(creator.Set());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opener.GetHandle(), 5000));
  // Reset goes through the opener and is read through the creator, the reverse of the Set above,
  // so sharing is shown in both directions.
  EXPECT_TRUE(opener.Reset());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(creator.GetHandle(), 0));
}

// A handle that a child started with handle inheritance got too would keep
// the object alive and usable in a program that has no business with it.
TEST(SingleEventForAllUserTest, NoHandleOfAnAllUserObjectIsInheritable) {
  const std::wstring eventName = L"Global\\" + UniqueName(L"zyrevent");
  const std::wstring mutexName = L"Global\\" + UniqueName(L"zyrmutex");
  CSingleEventForAllUser createdEvent(eventName);
  CSingleMutexForAllUser createdMutex(mutexName);
  CSingleEventForAllUser openedEvent(eventName);
  CSingleMutexForAllUser openedMutex(mutexName);
  Halden::UniqueHandle signalOnly = CSingleEventForAllUser::OpenExisting(eventName, EVENT_MODIFY_STATE);
  struct Case {
    const char* name;
    HANDLE handle;
  } cases[] = {
      {"event created", createdEvent.GetHandle()},
      {"event opened", openedEvent.GetHandle()},
      {"event opened to signal it", signalOnly.Get()},
      {"mutex created", createdMutex.GetHandle()},
      {"mutex opened", openedMutex.GetHandle()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, c.handle);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(c.handle, &flags));
    EXPECT_EQ(0u, flags & HANDLE_FLAG_INHERIT);
  }
}

TEST(SingleEventForAllUserTest, SetAndResetFailWithoutAnEvent) {
  const std::wstring name = L"Global\\" + UniqueName(L"zyrclash");
  // Events and mutexes share one namespace, so this mutex keeps the event from being created. Its
  // handle has to stay open throughout, or the name would be free again.
  Halden::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  ASSERT_TRUE(mutex);
  CSingleEventForAllUser event(name);
  EXPECT_EQ(nullptr, event.GetHandle());
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Reset());
}

}  // namespace
