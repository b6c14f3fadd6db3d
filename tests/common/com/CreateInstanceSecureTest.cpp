// Signature-checked COM creation against copies of the test COM server
// registered for the machine: signed, unsigned and signed by the foreign
// identity. The registrations are written without loading the files, so a
// load record of a copy means its code ran in this process.
#include "com/CreateInstanceSecure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com/ComApartment.h"
#include "com/ComConstants.h"
#include "ComProbeSupport.h"
#include "com/ComPtr.h"
#include "CountingObject.h"
#include "com/UniqueBstr.h"

namespace {

using ComProbeTest::IsModuleLoaded;
using ComProbeTest::ScopedClassKeys;
using ComProbeTest::Variant;
using ComProbeTest::WasLoaded;
using Zyr::ComPtr;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::wstring ServerPathOf(IComProbe* probe) {
  Zyr::UniqueBstr path;
  if (probe == nullptr || FAILED(probe->get_ServerPath(path.Put()))) return std::wstring();
  return path.ToString();
}

class CreateInstanceSecureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(com_.Usable()); }

  Zyr::ComApartment com_{COINIT_APARTMENTTHREADED};
  ZyrTest::TempFolder folder_;
};

TEST_F(CreateInstanceSecureTest, SignedServerIsCreatedThroughEitherTrustedFactory) {
  const std::wstring path = ComProbeTest::CopyServer(folder_, Variant::Signed);
  ScopedClassKeys probe(ComProbeTest::ProbeClass(), path);
  ScopedClassKeys legacy(ComProbeTest::LegacyClass(), path);
  ASSERT_EQ(S_OK, probe.result);
  ASSERT_EQ(S_OK, legacy.result);

  struct Case {
    const char* name;
    const CLSID* clsid;
    IUnknown* outer;
  };
  ComTest::CountingObject outer;
  const Case cases[] = {
      {"current interface", &CLSID_ComProbe, nullptr},
      {"older interface only", &CLSID_ComProbeLegacy, nullptr},
      // No aggregation on this path: the outer object is not passed on.
      {"outer object given", &CLSID_ComProbe, &outer},
  };
  for (const Case& c : cases) {
    ComPtr<IComProbe> object;
    EXPECT_EQ(S_OK, CreateInstanceSecure(*c.clsid, c.outer, CLSCTX_INPROC_SERVER, IID_IComProbe, object.PutVoid(),
                                         true))
        << c.name;
    EXPECT_EQ(Lower(path), Lower(ServerPathOf(object.Get()))) << c.name;
  }
  EXPECT_EQ(1, outer.references);
}

// The fault this path exists for: a server file that fails the trust check
// must not run any code in the caller's process, not even its DllMain. Plain
// COM creation of the same registration does run it (the control).
TEST_F(CreateInstanceSecureTest, UntrustedServerIsRefusedBeforeAnyOfItsCodeRuns) {
  for (Variant variant : {Variant::Unsigned, Variant::Foreign}) {
    const std::wstring path = ComProbeTest::CopyServer(folder_, variant);
    ASSERT_FALSE(path.empty());
    ScopedClassKeys probe(ComProbeTest::ProbeClass(), path);
    ScopedClassKeys legacy(ComProbeTest::LegacyClass(), path);
    ASSERT_EQ(S_OK, probe.result);

    for (const CLSID* clsid : {&CLSID_ComProbe, &CLSID_ComProbeLegacy}) {
      void* object = reinterpret_cast<void*>(1);
      EXPECT_EQ(E_ACCESSDENIED, CreateInstanceSecure(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IComProbe, &object,
                                                     true))
          << Narrow(path);
      EXPECT_EQ(nullptr, object);
    }
    EXPECT_FALSE(WasLoaded(path)) << Narrow(path);
    EXPECT_FALSE(IsModuleLoaded(path)) << Narrow(path);

    ComPtr<IComProbe> unchecked;
    EXPECT_EQ(S_OK, CreateInstanceSecure(CLSID_ComProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IComProbe,
                                         unchecked.PutVoid(), false));
    EXPECT_TRUE(WasLoaded(path)) << Narrow(path);
    EXPECT_EQ(Lower(path), Lower(ServerPathOf(unchecked.Get())));
  }
}

TEST_F(CreateInstanceSecureTest, ServerWithOnlyTheStandardFactoryIsCreatedOnlyWithoutTheSecureFlag) {
  const std::wstring path = ComProbeTest::CopyServer(folder_, Variant::Signed);
  ScopedClassKeys plain(ComProbeTest::PlainClass(), path);
  ASSERT_EQ(S_OK, plain.result);

  ComPtr<IComProbe> object;
  // The error of the second request for a trusted factory.
  EXPECT_EQ(E_NOINTERFACE, CreateInstanceSecure(CLSID_ComProbePlain, nullptr, CLSCTX_INPROC_SERVER, IID_IComProbe,
                                                object.PutVoid(), true));
  EXPECT_EQ(nullptr, object.Get());
  EXPECT_EQ(S_OK, CreateInstanceSecure(CLSID_ComProbePlain, nullptr, CLSCTX_INPROC_SERVER, IID_IComProbe,
                                       object.PutVoid(), false));
  EXPECT_EQ(Lower(path), Lower(ServerPathOf(object.Get())));
}

TEST_F(CreateInstanceSecureTest, RegistrationsThatCannotBeCheckedAreRefused) {
  const std::wstring signedCopy = ComProbeTest::CopyServer(folder_, Variant::Signed);
  const std::wstring fileName = signedCopy.substr(signedCopy.find_last_of(L'\\') + 1);
  struct Case {
    const char* name;
    std::wstring registeredPath;  // empty: the class is not registered
    DWORD context;
    HRESULT expected;
  };
  const Case cases[] = {
      {"not registered", L"", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"no in-process context", signedCopy, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"file missing", folder_.File(L"missing.dll"), CLSCTX_INPROC_SERVER, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      // A bare name would be found by the library search: never trusted.
      {"relative path", fileName, CLSCTX_INPROC_SERVER, E_ACCESSDENIED},
      {"any context with in-process", signedCopy, CLSCTX_ALL, S_OK},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ScopedClassKeys> keys;
    if (!c.registeredPath.empty()) keys.reset(new ScopedClassKeys(ComProbeTest::ProbeClass(), c.registeredPath));
    ComPtr<IUnknown> object;
    EXPECT_EQ(c.expected,
              CreateInstanceSecure(CLSID_ComProbe, nullptr, c.context, IID_IUnknown, object.PutVoid(), true))
        << c.name;
    EXPECT_EQ(c.expected == S_OK, object.Get() != nullptr) << c.name;
  }
  EXPECT_EQ(E_POINTER, CreateInstanceSecure(CLSID_ComProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, true));
  EXPECT_EQ(E_POINTER, CreateInstanceSecure(CLSID_ComProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr, false));
}

TEST_F(CreateInstanceSecureTest, RegisteredPathWithEnvironmentReferencesIsExpanded) {
  const std::wstring path = ComProbeTest::CopyServer(folder_, Variant::Signed);
  const std::wstring variable = ZyrTest::UniqueName(L"ZYRT_SERVERDIR");
  const size_t slash = path.find_last_of(L'\\');
  ASSERT_TRUE(SetEnvironmentVariableW(variable.c_str(), path.substr(0, slash).c_str()));
  ScopedClassKeys keys(ComProbeTest::ProbeClass(), path);
  ASSERT_EQ(S_OK, keys.result);
  const std::wstring inproc = L"Software\\Classes\\CLSID\\" + Zyr::ComRegistration::GuidText(CLSID_ComProbe) +
                              L"\\InprocServer32";
  const std::wstring unexpanded = L"%" + variable + L"%" + path.substr(slash);
  Halden::UniqueRegKey key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, inproc.c_str(), 0, KEY_SET_VALUE | Zyr::kComServerView, key.Put()));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.Get(), nullptr, 0, REG_EXPAND_SZ,
                                          reinterpret_cast<const BYTE*>(unexpanded.c_str()),
                                          static_cast<DWORD>((unexpanded.size() + 1) * sizeof(wchar_t))));

  ComPtr<IComProbe> object;
  EXPECT_EQ(S_OK, CreateInstanceSecure(CLSID_ComProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IComProbe,
                                       object.PutVoid(), true));
  EXPECT_EQ(Lower(path), Lower(ServerPathOf(object.Get())));
  SetEnvironmentVariableW(variable.c_str(), nullptr);
}

// A fake class object: its table pointer points at table_, whose first
// entry is the code address under test.
struct FakeClassObject {
  const void* const* table;
};

TEST(IsClassObjectTrustedTest, TheModuleOfTheFirstTableEntryDecides) {
  ZyrTest::TempFolder folder;
  // The foreign copy is mapped without running its code.
  const std::wstring foreignPath = ComProbeTest::CopyServer(folder, Variant::Foreign);
  Halden::UniqueModule foreign(LoadLibraryExW(foreignPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
  ASSERT_TRUE(foreign);
  std::unique_ptr<int> heap(new int(1));
  void* unreadable = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(nullptr, unreadable);

  struct Case {
    const char* name;
    const void* entry;
    int expected;
  };
  const Case cases[] = {
      {"this signed program", reinterpret_cast<const void*>(&CreateInstanceSecure), 0},
      {"foreign-signed module", reinterpret_cast<const void*>(GetProcAddress(foreign.Get(), "DllCanUnloadNow")), 5},
      {"code in no module", heap.get(), 87},
  };
  for (const Case& c : cases) {
    const void* table[] = {c.entry};
    FakeClassObject object = {table};
    EXPECT_EQ(c.expected, IsClassObjectTrusted(reinterpret_cast<IUnknown*>(&object))) << c.name;
    EXPECT_EQ(c.expected, IsModuleAtAddressTrusted(c.entry)) << c.name;
  }

  // An unreadable table, or an object that cannot be read at all, is not
  // trusted and does not fault.
  FakeClassObject badTable = {static_cast<const void* const*>(unreadable)};
  EXPECT_EQ(87, IsClassObjectTrusted(reinterpret_cast<IUnknown*>(&badTable)));
  EXPECT_EQ(87, IsClassObjectTrusted(static_cast<IUnknown*>(unreadable)));
  EXPECT_EQ(87, IsClassObjectTrusted(nullptr));
  VirtualFree(unreadable, 0, MEM_RELEASE);
}

}  // namespace
