/*
 * Checks who may use, take and release a CSingleMutexForAllUser, the access list it puts on the
 * kernel object, and how CSingleMutexForAllUserGrab pairs its releases with its takes. A Windows
 * mutex belongs to a thread and lets its owner in again, so ownership is tested from a second
 * thread or from a probe process. Named events order the steps between this process and the probe.
 */
#include "sync/SingleMutexForAllUser.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <atomic>
#include <thread>

#include "ObjProbe.h"
#include "sync/SingleEventForAllUser.h"
#include "sync/SingleMutexForAllUserGrab.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrTest::RunObjProbe;
using ZyrTest::StartObjProbe;
using ZyrTest::UniqueName;

std::wstring UniqueGlobalName(const wchar_t* prefix) { return L"Global\\" + UniqueName(prefix); }

// Whether another thread could take the mutex right now (it gives it back).
bool FreeForAnotherThread(const std::wstring& name) {
  // A plain variable is enough: it is read only after join, when the other thread has finished
  // writing it.
  DWORD result = 0;
  std::thread other([&] {
    CSingleMutexForAllUser mutex(name);
    result = mutex.lock(50);
    // Only the owning thread can release a mutex, so it is given back here, before this thread
    // ends, and the check leaves the mutex as it found it.
    if (result == 0) mutex.unlock();
  });
  other.join();
  return result == 0;
}

TEST(SingleMutexForAllUserTest, AnotherAccountMayWaitAndReleaseButNotChangeProtection) {
  const std::wstring name = UniqueGlobalName(L"zyrmutex");
  CSingleMutexForAllUser mutex(name);
  ASSERT_NE(nullptr, mutex.GetHandle());

  struct Case {
    const wchar_t* right;
    DWORD access;
    DWORD expected;
  } cases[] = {
      {L"SYNCHRONIZE", SYNCHRONIZE, ERROR_SUCCESS},
      {L"MUTEX_MODIFY_STATE", MUTEX_MODIFY_STATE, ERROR_SUCCESS},
      {L"READ_CONTROL", READ_CONTROL, ERROR_SUCCESS},
      {L"WRITE_DAC", WRITE_DAC, ERROR_ACCESS_DENIED},
      {L"WRITE_OWNER", WRITE_OWNER, ERROR_ACCESS_DENIED},
      {L"DELETE", DELETE, ERROR_ACCESS_DENIED},
      {L"MUTEX_ALL_ACCESS", MUTEX_ALL_ACCESS, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.right);
    EXPECT_EQ(c.expected, RunObjProbe({L"open", L"mutex", name, ZyrTest::Hex(c.access), L"nonowner"}));
  }

  // The same account as another process: it takes and releases the mutex
  // through its own CSingleMutexForAllUser while this process waits.
  const std::wstring ready = UniqueName(L"zyrready");
  const std::wstring release = UniqueName(L"zyrrelease");
  CSingleEventForAllUser readyEvent(ready);
  CSingleEventForAllUser releaseEvent(release);
  auto holder = StartObjProbe({L"hold", name, ready, release, L"nonowner"});
  ASSERT_TRUE(holder);
  // Without this wait the lock below could get in before the probe holds the mutex, and would
  // succeed instead of timing out.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(readyEvent.GetHandle(), 30000));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), mutex.lock(200));  // held elsewhere: the wait is bounded
  ASSERT_TRUE(releaseEvent.Set());
  EXPECT_EQ(0u, mutex.lock(30000));
  EXPECT_TRUE(mutex.unlock());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.Get(), 30000));
  // Starts as a failure, so a GetExitCodeProcess that fails is not taken for success. The wait
  // above matters too: a process still running reports STILL_ACTIVE.
  DWORD exitCode = 1;
  GetExitCodeProcess(holder.Get(), &exitCode);
  EXPECT_EQ(0u, exitCode);
}

TEST(SingleMutexForAllUserTest, AccessListDeniesFirstThenAllowsEveryone) {
  const std::wstring name = UniqueGlobalName(L"zyrmutex");
  CSingleMutexForAllUser mutex(name);
  // Reading the access list needs READ_CONTROL, so the test opens a handle of its own with just
  // that right.
  Halden::UniqueHandle readable(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
  ASSERT_TRUE(readable);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(readable.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor));
  // The list and the entries read below point into this one descriptor block, so it must stay
  // allocated until the last check.
  Halden::UniqueLocalMem owner(descriptor);
  ASSERT_NE(nullptr, dacl);
  ASSERT_EQ(2, dacl->AceCount);

  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  Halden::UniqueSid everyone;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put()));
  ACCESS_DENIED_ACE* deny = nullptr;
  ACCESS_ALLOWED_ACE* allow = nullptr;
  // Windows reads the entries in order and stops at a denial of a requested right. The deny entry
  // must therefore come first; behind the allow entry it would have no effect.
  ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&deny)));
  ASSERT_TRUE(GetAce(dacl, 1, reinterpret_cast<void**>(&allow)));
  EXPECT_EQ(ACCESS_DENIED_ACE_TYPE, deny->Header.AceType);
  EXPECT_EQ(static_cast<DWORD>(WRITE_DAC | WRITE_OWNER | DELETE), deny->Mask);
  // SidStart is the first DWORD of a SID stored inside the entry itself, so its address serves as
  // the SID pointer.
  EXPECT_TRUE(EqualSid(&deny->SidStart, everyone.Get()));
  EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, allow->Header.AceType);
  // Stored as given, or mapped to the object's specific rights.
  EXPECT_TRUE(allow->Mask == GENERIC_ALL || (allow->Mask & MUTEX_ALL_ACCESS) == MUTEX_ALL_ACCESS);
  EXPECT_TRUE(EqualSid(&allow->SidStart, everyone.Get()));
}

TEST(SingleMutexForAllUserTest, AbandonedMutexCountsAsAcquired) {
  const std::wstring name = UniqueGlobalName(L"zyrmutex");
  const std::wstring ready = UniqueName(L"zyrready");
  // Opened before the probe starts and kept: a named event lives only while some handle to it is
  // open, so the signal can still be read after the probe has exited.
  CSingleEventForAllUser readyEvent(ready);
  auto abandoner = StartObjProbe({L"abandon", name, ready});
  ASSERT_TRUE(abandoner);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(readyEvent.GetHandle(), 30000));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(abandoner.Get(), 30000));

  CSingleMutexForAllUser mutex(name);
  {
    CSingleMutexForAllUserGrab grab(&mutex, 5000);
    EXPECT_TRUE(grab.IsOwned());
    EXPECT_FALSE(FreeForAnotherThread(name));  // this thread really owns it
  }
  EXPECT_TRUE(FreeForAnotherThread(name));  // and the grab gave it back
}

TEST(SingleMutexForAllUserTest, ReleasesPairWithTakesAndDestructionNeverReleases) {
  const std::wstring name = UniqueGlobalName(L"zyrmutex");
  CSingleMutexForAllUser outer(name);
  {
    // The thread's count on the mutex goes to 1 here, to 2 with the second grab, back to 1 when
    // the inner block ends, and to 0 when this block ends.
    CSingleMutexForAllUserGrab first(&outer);
    ASSERT_TRUE(first.IsOwned());
    {
      // A second object of the same name on the same thread: its own grab
      // adds one count and gives back one; the object's destruction gives back
      // nothing, so the outer section stays protected.
      CSingleMutexForAllUser inner(name);
      // Declared after inner and so destroyed before it: the grab releases while the object it
      // points to still exists.
      CSingleMutexForAllUserGrab second(&inner);
      ASSERT_TRUE(second.IsOwned());
    }
    EXPECT_FALSE(FreeForAnotherThread(name));
    {
      // A release in the destructor would take the count from 1 to 0, and the next check would
      // find the mutex free.
      CSingleMutexForAllUser unused(name);  // opened and destroyed without a grab
    }
    EXPECT_FALSE(FreeForAnotherThread(name));
  }
  EXPECT_TRUE(FreeForAnotherThread(name));
}

TEST(SingleMutexForAllUserTest, ANameTakenByAnotherKindOfObjectLeavesItUnlocked) {
  const std::wstring name = UniqueGlobalName(L"zyrclash");
  Halden::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  CSingleMutexForAllUser mutex(name);
  EXPECT_EQ(nullptr, mutex.GetHandle());
  // With no handle, lock reports an error instead of waiting, so a caller that ignores the result
  // would run unprotected.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), mutex.lock());
  EXPECT_FALSE(mutex.unlock());
  // A grab can be built on a mutex that has no handle; IsOwned is how its user learns that nothing
  // is held.
  CSingleMutexForAllUserGrab grab(&mutex);
  EXPECT_FALSE(grab.IsOwned());
}

}  // namespace
