#include "sync/SingleEventForAllUser.h"

#include <gtest/gtest.h>

#include "ObjProbe.h"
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
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.right);
    EXPECT_EQ(c.expected, RunObjProbe({L"open", L"event", name, ZyrTest::Hex(c.access), L"nonowner"}));
  }

  // The other account opens the existing event through its own object and
  // sets it; the manual-reset event stays set until reset.
  EXPECT_EQ(0u, RunObjProbe({L"set", name, L"nonowner"}));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.GetHandle(), 0));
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
  EXPECT_TRUE(opener.Reset());
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(creator.GetHandle(), 0));
}

TEST(SingleEventForAllUserTest, SetAndResetFailWithoutAnEvent) {
  const std::wstring name = L"Global\\" + UniqueName(L"zyrclash");
  Halden::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  ASSERT_TRUE(mutex);
  CSingleEventForAllUser event(name);
  EXPECT_EQ(nullptr, event.GetHandle());
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Reset());
}

}  // namespace
