// The trusted class factory through its check policy, and the caller check
// itself on modules of this process.

#include <windows.h>

#include <gtest/gtest.h>

#include "com/ComModule.h"
#include "com/ComPtr.h"
#include "system/LibraryLoading.h"
#include "com/SecureClassFactory.h"
#include "TestSupport.h"
#include "com/VqValidateAddress.h"
#include "com/ComConstants.h"

namespace {

// Answers the check with a chosen result and records the address it got.
struct FakeCheck {
  // The factory takes the check as a template argument and calls it without an object, so the
  // answer and the recorded address have to be static. The test sets them again before each case.
  static int result;
  static const void* address;
  static int ValidateCaller(const void* returnAddress) {
    address = returnAddress;
    return result;
  }
};
int FakeCheck::result = 0;
const void* FakeCheck::address = nullptr;

// The creator: records its call and hands out a plain object.
struct Creator {
  static int calls;
  static IUnknown* outerSeen;
  static HRESULT Create(IUnknown* outer, REFIID, void** out) {
    ++calls;
    outerSeen = outer;
    *out = reinterpret_cast<void*>(0x5678);
    return S_OK;
  }
};
int Creator::calls = 0;
// Starts as a non-null marker, so that the null seen later must come from a call to the creator.
IUnknown* Creator::outerSeen = reinterpret_cast<IUnknown*>(1);

HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  // The lookup takes no reference on the module, so the caller has nothing to free. An address
  // outside any module leaves the handle null.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

TEST(SecureClassFactoryTest, TheCheckDecidesBeforeTheOutPointerAndTheCreator) {
  struct Case {
    const char* name;
    int check;
    bool outPointer;
    HRESULT expected;
    bool created;
  };
  // The order shows where two faults could compete: the last row has a failed check and no out
  // pointer, and the answer is access denied, not E_POINTER. Any non-zero check result becomes
  // E_ACCESSDENIED, whether it is 5 or 87.
  const Case cases[] = {
      {"trusted", 0, true, S_OK, true},
      {"trusted without out pointer", 0, false, E_POINTER, false},
      {"untrusted", 5, true, E_ACCESSDENIED, false},
      {"no module", 87, false, E_ACCESSDENIED, false},
  };
  Lodestar::CSecureClassFactory<FakeCheck> factory(&Creator::Create);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCheck::result = c.check;
    FakeCheck::address = nullptr;
    Creator::calls = 0;
    // A refused call must leave the caller's pointer as it was, so it starts with a value that the
    // creator does not hand out.
    void* sentinel = reinterpret_cast<void*>(0x1234);
    void* out = sentinel;
    IVqClassFactory* trusted = &factory;
    EXPECT_EQ(c.expected, trusted->CreateInstance(IID_IUnknown, c.outPointer ? &out : nullptr));
    EXPECT_EQ(c.created ? 1 : 0, Creator::calls);
    EXPECT_EQ(c.created ? reinterpret_cast<void*>(0x5678) : sentinel, out);
    if (c.created) {
      EXPECT_EQ(nullptr, Creator::outerSeen) << "no outer object";
    }
    // The check is asked about the code that made the call: this program.
    EXPECT_EQ(GetModuleHandleW(nullptr), ModuleOf(FakeCheck::address));
  }
}

TEST(SecureClassFactoryTest, OnlyReferencesBeyondTheModulesOwnLockTheModule) {
  Lodestar::CSecureClassFactory<FakeCheck> factory(&Creator::Create);
  Zyr::ComModule& module = Zyr::ComModule::Instance();
  const LONG before = module.LockCount();

  Zyr::ComPtr<IVqClassFactory> held;
  ASSERT_EQ(S_OK, factory.GetClassObject(Zyr::IID_IVqClassFactory, held.PutVoid()));
  // The first outside reference locks the module once. The second one below adds no further lock,
  // so the lock follows whether outside references exist, not how many there are.
  EXPECT_EQ(before + 1, module.LockCount());
  Zyr::ComPtr<IUnknown> second;
  ASSERT_EQ(S_OK, held->QueryInterface(IID_IUnknown, second.PutVoid()));
  EXPECT_EQ(before + 1, module.LockCount());
  Zyr::ComPtr<IUnknown> standard;
  // The standard factory interface is not offered, so a caller cannot obtain it here in place of
  // the checked one.
  EXPECT_EQ(E_NOINTERFACE, factory.GetClassObject(IID_IClassFactory, standard.PutVoid()));

  second = nullptr;
  held = nullptr;
  EXPECT_EQ(before, module.LockCount());
  // The one reference left is the module's own, which holds no lock.
  EXPECT_EQ(1, factory.References());
  // Releasing past the module's own reference neither frees nor unlocks.
  EXPECT_EQ(1u, factory.Release());
  EXPECT_EQ(before, module.LockCount());
}

TEST(VqValidateAddressTest, TrustsOnlyCodeOfSignedModules) {
  HMODULE unsignedModule = Halden::LoadLibraryByFullPath(
      (ZyrTest::BuildDir() + L"\\testbed\\integratecaller\\none\\integratecaller.dll").c_str());
  ASSERT_NE(nullptr, unsignedModule);
  // An exported function gives an address that surely lies inside the unsigned module.
  const void* unsignedCode = reinterpret_cast<const void*>(GetProcAddress(unsignedModule, "CallerCreateInstance"));
  ASSERT_NE(nullptr, unsignedCode);
  const int onStack = 0;

  struct Case {
    const char* name;
    const void* address;
    int expected;
  };
  // Code in an unsigned module is denied, while an address that belongs to no module is an invalid
  // parameter.
  const Case cases[] = {
      {"this signed program", reinterpret_cast<const void*>(&ModuleOf), 0},
      {"unsigned module", unsignedCode, ERROR_ACCESS_DENIED},
      {"no address", nullptr, ERROR_INVALID_PARAMETER},
      {"stack memory in no module", &onStack, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, VqValidateAddress(c.address));
  }
  // Freed only after the loop: once the module is unloaded, its address would no longer belong to
  // a module and the second case would give another error.
  FreeLibrary(unsignedModule);
}

}  // namespace
