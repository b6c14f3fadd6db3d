// The integration server ZyrIntegrate.dll as the suite uses it: registered
// from the built, signed file, its class object obtained through COM for the
// trusted-factory interface, objects made from this (signed) program and from
// signed and unsigned caller modules, the store's OOBE and EULA state read
// from a store of the test's own (the framework's CORE values point at it),
// and the uninstall request through the installer stand-in.

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MachineValueScope.h"
#include "ChildProgram.h"
#include "com/ComApartment.h"
#include "com/ComModule.h"
#include "com/ComPtr.h"
#include "system/LibraryLoading.h"
#include "system/ScopeExit.h"
#include "TestSupport.h"
#include "com/UniqueBstr.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "com/VqClassFactory.h"
#include "store/YxCryptKeyGenerate.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"
#include "com/ComConstants.h"
#include "ZyrIntegrate.h"
#include "ZyrIntegrate_i.c"
#include "ZyrIntegration.h"
#include "store/ZyrJsonFormat.h"
#include "store/ZyrPersistenceData.h"

namespace {

// Relative to the root, so that the same path serves for the machine and for the current user. The
// ids are written out instead of being taken from the interface header, so a changed id shows up
// as a failing test.
constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{DE4B86D4-00A1-463A-A26E-B7E555482952}";
constexpr wchar_t kTypeLibKey[] = L"Software\\Classes\\TypeLib\\{7EAB02A1-B14B-442B-852A-13C88DBECD47}";

std::wstring BuiltServer() { return ZyrTest::BuildDir() + L"\\suite_integration\\integrate\\ZyrIntegrate.dll"; }

// Both copies have the same file name and differ by folder, so the module has to be loaded by its
// full path to get the intended one.
std::wstring CallerModule(bool signedCopy) {
  const std::wstring dir = ZyrTest::BuildDir() + L"\\testbed\\integratecaller";
  return signedCopy ? dir + L"\\integratecaller.dll" : dir + L"\\none\\integratecaller.dll";
}

// File paths on Windows are compared without regard to case, and the registered path may be
// spelled differently from the one that the test builds.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// A text value in the view of this process's own servers; ERROR_FILE_NOT_FOUND
// when key or value is missing.
LONG ReadText(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring* text) {
  Halden::UniqueRegKey key;
  LONG result = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | Zyr::kComServerView, key.Put());
  if (result != ERROR_SUCCESS) return result;
  wchar_t buffer[1024] = {};
  // One character is held back from the size given to the query: 2046 of the 2048 bytes. As the
  // buffer starts zeroed, the text ends in a terminator even if the stored value has none. A
  // longer value fails with ERROR_MORE_DATA.
  DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
  result = RegQueryValueExW(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
  // On failure the caller's text keeps its former content, so callers that reuse one string have
  // to check the result as well as the text.
  if (result == ERROR_SUCCESS) *text = buffer;
  return result;
}

// Any failure to open the key counts as absence, a refused access included.
bool KeyExists(HKEY root, const std::wstring& path) {
  Halden::UniqueRegKey key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | Zyr::kComServerView, key.Put()) == ERROR_SUCCESS;
}


// The server's exports from a file loaded by full path (left loaded: COM
// may hold objects of it).
struct ServerExports {
  // If the file does not load, the constructor returns with the pointers still null from their
  // member initialisers. A missing export leaves its own pointer null in the same way, so Bound()
  // covers both cases and has to be checked before the first call through a pointer.
  explicit ServerExports(const std::wstring& path) {
    HMODULE module = Halden::LoadLibraryByFullPath(path.c_str());
    if (module == nullptr) return;
    registerServer = reinterpret_cast<NoArgumentFn>(GetProcAddress(module, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<NoArgumentFn>(GetProcAddress(module, "DllUnregisterServer"));
    install = reinterpret_cast<InstallFn>(GetProcAddress(module, "DllInstall"));
    canUnloadNow = reinterpret_cast<NoArgumentFn>(GetProcAddress(module, "DllCanUnloadNow"));
  }
  bool Bound() const {
    return registerServer != nullptr && unregisterServer != nullptr && install != nullptr && canUnloadNow != nullptr;
  }
  using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();
  using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
  NoArgumentFn registerServer = nullptr;
  NoArgumentFn unregisterServer = nullptr;
  InstallFn install = nullptr;
  NoArgumentFn canUnloadNow = nullptr;
};

// --- Registration ---------------------------------------------------------------------------

TEST(ZyrIntegrateRegistration, RegistersTheClassAndTypeLibraryForTheMachineAndRemovesThem) {
  // The server is called through its exports and the registry is then read directly, so the check
  // does not depend on COM accepting the registration. An empty value name in the reads below
  // means the default value of the key.
  ServerExports server(BuiltServer());
  ASSERT_TRUE(server.Bound());
  ASSERT_EQ(S_OK, server.registerServer());

  std::wstring text;
  EXPECT_EQ(ERROR_SUCCESS, ReadText(HKEY_LOCAL_MACHINE, kClassKey, L"", &text));
  EXPECT_EQ(L"ZyrIntegration Class", text);
  EXPECT_EQ(ERROR_SUCCESS, ReadText(HKEY_LOCAL_MACHINE, std::wstring(kClassKey) + L"\\InprocServer32", L"", &text));
  EXPECT_EQ(Lower(BuiltServer()), Lower(text));
  EXPECT_EQ(ERROR_SUCCESS,
            ReadText(HKEY_LOCAL_MACHINE, std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel", &text));
  EXPECT_EQ(L"Both", text);
  EXPECT_EQ(ERROR_SUCCESS, ReadText(HKEY_LOCAL_MACHINE, std::wstring(kClassKey) + L"\\TypeLib", L"", &text));
  EXPECT_EQ(L"{7EAB02A1-B14B-442B-852A-13C88DBECD47}", text);
  EXPECT_EQ(ERROR_SUCCESS, ReadText(HKEY_LOCAL_MACHINE, std::wstring(kClassKey) + L"\\Version", L"", &text));
  EXPECT_EQ(L"1.0", text);
  // The class is registered without a program id, so clients have to know its class id.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kClassKey) + L"\\ProgID"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kClassKey) + L"\\VersionIndependentProgID"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kTypeLibKey) + L"\\1.0"));

  EXPECT_EQ(S_OK, server.unregisterServer());
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassKey));
}

TEST(ZyrIntegrateRegistration, InstallWithUserInAnyCaseRegistersForTheCurrentUserOnly) {
  // A copy of its own: the user choice holds for the rest of the process in
  // the module that received it.
  ZyrTest::TempFolder folder;
  const std::wstring copy = folder.File(ZyrTest::UniqueName(L"ZyrIntegrate") + L".dll");
  ASSERT_TRUE(CopyFileW(BuiltServer().c_str(), copy.c_str(), FALSE));
  ServerExports server(copy);
  ASSERT_TRUE(server.Bound());

  // The upper-case text installs and the lower-case text below uninstalls, so one round trip
  // covers both spellings.
  ASSERT_EQ(S_OK, server.install(TRUE, L"USER"));
  std::wstring text;
  EXPECT_EQ(ERROR_SUCCESS, ReadText(HKEY_CURRENT_USER, std::wstring(kClassKey) + L"\\InprocServer32", L"", &text));
  EXPECT_EQ(Lower(copy), Lower(text));
  // This holds only while no machine-wide registration is left over, so tests that register the
  // server for the machine have to remove it again.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClassKey));

  EXPECT_EQ(S_OK, server.install(FALSE, L"user"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassKey));
}

// --- The object on its own, stand-alone and aggregated --------------------------------------------

// An outer object that counts the references its inner object gives it.
class CountingOuter final : public IUnknown {
 public:
  // Answers nothing but IUnknown and counts the reference it hands out. A caller that gets its
  // identity through the inner object therefore raises the count of the outer one.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!IsEqualIID(iid, IID_IUnknown)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  // Nothing is deleted at 0, because the test keeps the object on its stack.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  // Starts at 1 for the test's own reference, so a count of 2 below means exactly one reference
  // taken through the inner object.
  LONG references = 1;
};

// Under aggregation two sets of references exist: the inner unknown has its own count, which
// governs the lifetime, and the interface passes its calls on to the outer object. The test
// follows the outer count from 1 to 2 and back to 1 as the interface is obtained and released.
TEST(ZyrIntegrationObject, AggregatedItsInterfaceCountsOnTheOuterObject) {
  // Later counts are compared with this starting value, so locks held by something else in the
  // process do not disturb the test.
  const LONG moduleLocks = Zyr::ComModule::Instance().LockCount();
  CountingOuter outer;
  // A made-up address that is not null, so the check after the refused call proves that the
  // pointer was cleared. Creation with an outer object has to ask for IUnknown; asking for the
  // interface directly is refused.
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CZyrIntegration::CreateInstance(&outer, IID_IZyrIntegration, &out));
  EXPECT_EQ(nullptr, out);

  IUnknown* inner = nullptr;
  ASSERT_EQ(S_OK, CZyrIntegration::CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
  EXPECT_EQ(1, outer.references) << "the inner unknown does not count on the outer object";
  IZyrIntegration* integration = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IZyrIntegration, reinterpret_cast<void**>(&integration)));
  EXPECT_EQ(2, outer.references);
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, integration->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity) << "the outer object's identity";
  identity->Release();
  // Reserved() is called while the outer object is still alive, since the interface depends on it
  // for its references.
  EXPECT_EQ(E_NOTIMPL, integration->Reserved());
  integration->Release();
  EXPECT_EQ(1, outer.references);
  EXPECT_EQ(moduleLocks + 1, Zyr::ComModule::Instance().LockCount());
  // The inner object's own count falls to 0 here, and with the object goes its one lock on the
  // module, as the next line checks.
  EXPECT_EQ(0u, inner->Release());
  EXPECT_EQ(moduleLocks, Zyr::ComModule::Instance().LockCount());
}

// COM requires that a query for IUnknown gives the same pointer whichever interface it is asked
// through, since clients compare those pointers to tell objects apart. The test asks once through
// the interface and once through the result.
TEST(ZyrIntegrationObject, StandAloneItAnswersItsInterfaceAndOneIdentity) {
  IZyrIntegration* integration = nullptr;
  ASSERT_EQ(S_OK, CZyrIntegration::CreateInstance(nullptr, IID_IZyrIntegration, reinterpret_cast<void**>(&integration)));
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(S_OK, integration->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)));
  ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)));
  EXPECT_EQ(first, second);
  IUnknown* other = reinterpret_cast<IUnknown*>(0x1234);
  EXPECT_EQ(E_NOINTERFACE, integration->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&other)));
  EXPECT_EQ(nullptr, other);
  second->Release();
  first->Release();
  // The returned 0 shows that the references are balanced: creation gave one, the two successful
  // queries one each, and the failed query none.
  EXPECT_EQ(0u, integration->Release());
}

// --- The class object and its caller check ------------------------------------------------------

class ZyrIntegrationCom : public ::testing::Test {
 protected:
  // The steps build on each other: COM has to be usable and the server registered before the class
  // object can be found by its id. GoogleTest runs TearDown even after a fatal failure here, so
  // registered_ is set directly after the registration and tells TearDown whether there is
  // something to undo.
  void SetUp() override {
    ASSERT_TRUE(apartment_.Usable());
    ASSERT_TRUE(server_.Bound());
    ASSERT_EQ(S_OK, server_.registerServer());
    registered_ = true;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_ZyrIntegration, CLSCTX_INPROC_SERVER, nullptr, Zyr::IID_IVqClassFactory,
                                     factory_.PutVoid()));
  }
  void TearDown() override {
    // The class object is let go before the server's registration is removed. Doing this
    // explicitly also keeps the reference from lasting until the members are destroyed.
    factory_ = nullptr;
    if (registered_) server_.unregisterServer();
  }

  // Points the framework's CORE values at a store folder of this test with a
  // new machine key, so the server reads the test's store.
  void UseOwnStore() {
    // The path has to point at the test's folder before the key is made and the store is used. The
    // release at the end drops the store object that this process may still hold from an earlier
    // test, so the next use starts from the new folder and key.
    ASSERT_TRUE(dbPath_.SetText(storeFolder_.Path()));
    ASSERT_EQ(0, CreateDatabaseKey(HKEY_LOCAL_MACHINE));
    CZyrJsonFormat::SetProcessOptions(CZyrJsonFormat::Options());
    CZyrPersistenceData::ReleaseStore();
  }
  // The states are written through the store's own class, and the store is released afterwards so
  // that the next reader does not work on the object used for writing. A failed ASSERT ends only
  // this helper.
  void SeedStates(int oobe, int eula) {
    CZyrPersistenceData store;
    ASSERT_EQ(0, store.SetOobeState(oobe));
    ASSERT_EQ(0, store.SetEulaState(eula));
    CZyrPersistenceData::ReleaseStore();
  }
  // The trusted-factory interface takes no outer object, unlike the standard IClassFactory, so the
  // objects made here stand alone.
  HRESULT Create(Zyr::ComPtr<IZyrIntegration>* object) {
    return factory_->CreateInstance(IID_IZyrIntegration, object->PutVoid());
  }

  // Declared first so that it is destroyed last: members are destroyed in reverse order, and the
  // COM references held below have to go before the apartment does.
  Zyr::ComApartment apartment_{COINIT_MULTITHREADED};
  ServerExports server_{BuiltServer()};
  bool registered_ = false;
  Zyr::ComPtr<IVqClassFactory> factory_;
  ZyrTest::TempFolder storeFolder_;
  ZyrTest::MachineValueScope dbPath_{Zyr::kCoreKeyPath, Zyr::kValueDBPath};
  ZyrTest::MachineValueScope dataStore_{Zyr::kCoreKeyPath, Zyr::kValueDataStore};
};

// Without IClassFactory on the class object the ordinary way of creating an object is closed too:
// CoCreateInstance asks for that interface internally and fails, so clients have to get the class
// object and use the trusted interface.
TEST_F(ZyrIntegrationCom, OffersOnlyTheTrustedFactoryInterface) {
  Zyr::ComPtr<IUnknown> standard;
  EXPECT_EQ(E_NOINTERFACE, factory_->QueryInterface(IID_IClassFactory, standard.PutVoid()));
  EXPECT_FALSE(standard);
  Zyr::ComPtr<IUnknown> older;
  EXPECT_EQ(E_NOINTERFACE, factory_->QueryInterface(Zyr::IID_IVqClassFactory_PreComponentization, older.PutVoid()));
  Zyr::ComPtr<IUnknown> unknown;
  EXPECT_EQ(S_OK, factory_->QueryInterface(IID_IUnknown, unknown.PutVoid()));

  Zyr::ComPtr<IZyrIntegration> object;
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_ZyrIntegration, nullptr, CLSCTX_INPROC_SERVER, IID_IZyrIntegration,
                                      object.PutVoid())));
  EXPECT_FALSE(object);
}

// The four rows also fix the order of the checks. An unsigned caller that passes no out pointer
// gets E_ACCESSDENIED and not E_POINTER, so the caller is judged before its arguments.
TEST_F(ZyrIntegrationCom, CreatesOnlyForCallersInTrustedModules) {
  using CallerFn = HRESULT(__cdecl*)(IUnknown*, REFIID, void**);
  struct Case {
    const char* name;
    bool signedCaller;
    bool outPointer;
    HRESULT expected;
  };
  const Case cases[] = {
      {"signed caller", true, true, S_OK},
      {"signed caller without out pointer", true, false, E_POINTER},
      {"unsigned caller", false, true, E_ACCESSDENIED},
      {"unsigned caller without out pointer", false, false, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HMODULE module = Halden::LoadLibraryByFullPath(CallerModule(c.signedCaller).c_str());
    ASSERT_NE(nullptr, module);
    const auto call = reinterpret_cast<CallerFn>(GetProcAddress(module, "CallerCreateInstance"));
    ASSERT_NE(nullptr, call);
    // A recognisable address in place of null tells an untouched pointer apart from a cleared one.
    // On refusal this factory leaves the pointer alone, unlike the object's QueryInterface, which
    // sets it to null.
    void* sentinel = reinterpret_cast<void*>(0x1234);
    void* object = sentinel;
    EXPECT_EQ(c.expected, call(factory_.Get(), IID_IZyrIntegration, c.outPointer ? &object : nullptr));
    if (c.expected == S_OK) {
      ASSERT_NE(nullptr, object);
      ASSERT_NE(sentinel, object);
      // Released before the caller module is unloaded, and inside the loop, so one row's object
      // does not live on into the next.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(sentinel, object) << "out pointer untouched";
    }
    FreeLibrary(module);
  }

  // This program is signed as well.
  Zyr::ComPtr<IZyrIntegration> object;
  EXPECT_EQ(S_OK, Create(&object));
  EXPECT_TRUE(object);
  EXPECT_EQ(E_POINTER, factory_->CreateInstance(IID_IZyrIntegration, nullptr));
  // The caller check has passed here, so the error is about the interface: an object was allowed,
  // but it does not offer IDispatch.
  Zyr::ComPtr<IUnknown> other;
  EXPECT_EQ(E_NOINTERFACE, factory_->CreateInstance(IID_IDispatch, other.PutVoid()));
}

TEST_F(ZyrIntegrationCom, ReadsTheStatesFromTheStore) {
  UseOwnStore();
  struct Case {
    int oobe;
    int eula;
  };
  // The two states differ in the middle rows, so reading one in place of the other would show:
  // with {2, 1}, swapped reads would give 1 and 2.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "oobe " << c.oobe << " eula " << c.eula);
    SeedStates(c.oobe, c.eula);
    // A new object for each row, because a changed store is expected to be seen by objects made
    // after the change.
    Zyr::ComPtr<IZyrIntegration> object;
    ASSERT_EQ(S_OK, Create(&object));
    // -1 is no state in the table, so an untouched out value cannot pass for a right answer, not
    // even in the row with two zeros.
    LONG oobe = -1;
    LONG eula = -1;
    EXPECT_EQ(S_OK, object->GetOobeState(&oobe));
    EXPECT_EQ(S_OK, object->GetEulaState(&eula));
    EXPECT_EQ(c.oobe, oobe);
    EXPECT_EQ(c.eula, eula);
  }
}

TEST_F(ZyrIntegrationCom, WithoutAStoreOrOutPointerTheStateCallsFail) {
  // The store is set up but not seeded, so its folder has no store file when the states are asked
  // for.
  UseOwnStore();
  Zyr::ComPtr<IZyrIntegration> object;
  ASSERT_EQ(S_OK, Create(&object));
  // One variable serves for both failing calls, and the check for 77 after them covers both.
  LONG state = 77;
  EXPECT_EQ(E_FAIL, object->GetOobeState(&state));
  EXPECT_EQ(E_FAIL, object->GetEulaState(&state));
  EXPECT_EQ(77, state) << "out untouched";
  EXPECT_EQ(E_INVALIDARG, object->GetOobeState(nullptr));
  EXPECT_EQ(E_INVALIDARG, object->GetEulaState(nullptr));
  EXPECT_EQ(E_NOTIMPL, object->Reserved());
  // A null pointer is refused before the store: a missing file is not
  // created by it.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(storeFolder_.File(Zyr::kStoreFileName).c_str()));
}

TEST_F(ZyrIntegrationCom, AnObjectKeepsAnsweringAfterAnotherIsReleased) {
  UseOwnStore();
  SeedStates(2, 1);
  Zyr::ComPtr<IZyrIntegration> first;
  Zyr::ComPtr<IZyrIntegration> second;
  ASSERT_EQ(S_OK, Create(&first));
  ASSERT_EQ(S_OK, Create(&second));
  // Releasing one object must not take the store away from another that still uses it, so the
  // second one is asked only after this.
  first = nullptr;
  LONG oobe = -1;
  EXPECT_EQ(S_OK, second->GetOobeState(&oobe));
  EXPECT_EQ(2, oobe);

  // A new store state is read by an object made afterwards.
  second = nullptr;
  // The second object was released before the store is written anew, so the third is the first
  // object to be made on the new state.
  SeedStates(1, 2);
  Zyr::ComPtr<IZyrIntegration> third;
  ASSERT_EQ(S_OK, Create(&third));
  LONG eula = -1;
  EXPECT_EQ(S_OK, third->GetEulaState(&eula));
  EXPECT_EQ(2, eula);
}

TEST_F(ZyrIntegrationCom, ObjectsMadeAndReleasedOnSeveralThreadsAtOnceAllReadTheStore) {
  // Each release resets the process's store object while objects on other
  // threads read through it.
  UseOwnStore();
  SeedStates(2, 1);
  // The threads share this plain pointer without references of their own. That works because the
  // fixture holds the class object until the threads have been joined.
  IVqClassFactory* factory = factory_.Get();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([factory, &failures] {
      // COM is initialised per thread. The object is declared inside the loop, so it is released
      // at the end of each pass and well before the apartment is left.
      Zyr::ComApartment apartment(COINIT_MULTITHREADED);
      for (int i = 0; i < 20; ++i) {
        Zyr::ComPtr<IZyrIntegration> object;
        LONG oobe = -1;
        LONG eula = -1;
        // The conditions are checked from left to right and stop at the first failure, so no state
        // is read from an object that was not made. A pass counts as one failure at most; 4
        // threads with 20 passes make 80 objects.
        if (FAILED(factory->CreateInstance(IID_IZyrIntegration, object.PutVoid())) ||
            object->GetOobeState(&oobe) != S_OK || object->GetEulaState(&eula) != S_OK || oobe != 2 || eula != 1) {
          // Counted in an atomic and compared on the test's own thread after the join, so the
          // threads need no assertions of their own.
          ++failures;
        }
      }
    });
  }
  // The join has to come before the count is read and before the vector is destroyed, since
  // destroying a thread that is still joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

// The module is held for two separate reasons, and the test removes them one at a time: first the
// object, then the class object. Only when both are gone does the answer change from S_FALSE to
// S_OK. The export can still be called then, because the fixture loaded the file itself and does
// not unload it.
TEST_F(ZyrIntegrationCom, TheModuleStaysWhileObjectsOrHeldClassObjectsLive) {
  Zyr::ComPtr<IZyrIntegration> object;
  ASSERT_EQ(S_OK, Create(&object));
  EXPECT_EQ(S_FALSE, server_.canUnloadNow());
  object = nullptr;
  EXPECT_EQ(S_FALSE, server_.canUnloadNow()) << "the class object is held";
  factory_ = nullptr;
  EXPECT_EQ(S_OK, server_.canUnloadNow());
}

TEST_F(ZyrIntegrationCom, UninstallStartsTheCheckedInstallerWithTheApplicationsFile) {
  // The two refusals differ in their codes: a null id or one with a separator is an invalid
  // argument, while an empty id and an unsigned installer end in the general E_FAIL.
  struct Case {
    const char* name;
    bool signedInstaller;
    const wchar_t* appId;  // null: a null text; "*": the application seeded for the test
    HRESULT expected;
  };
  const Case cases[] = {
      {"started", true, L"*", S_OK},
      {"unsigned installer", false, L"*", E_FAIL},
      {"null id", true, nullptr, E_INVALIDARG},
      {"empty id", true, L"", E_FAIL},
      {"id reaching into a subkey", true, L"*\\Sub", E_INVALIDARG},
  };
  // A unique name keeps the test away from real applications' keys, and makes it right to delete
  // the whole key afterwards.
  const std::wstring appId = ZyrTest::UniqueName(L"ZyrTestApp");
  const std::wstring appKey = std::wstring(Zyr::kAppsKeyPath) + L"\\" + appId;
  const std::wstring uninstallFile = L"C:\\Program Files\\Ombrix Security\\ZYR\\zyr uninstall.inf";
  // Runs after the value scopes below have put their values back.
  const auto removeApp = Halden::MakeScopeExit([&appId] {
    Halden::UniqueRegKey apps;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Zyr::kAppsKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, apps.Put()) == 0) {
      RegDeleteTreeW(apps.Get(), appId.c_str());
    }
  });
  ZyrTest::MachineValueScope installPath(appKey, Zyr::kValueInstallPath);
  ASSERT_TRUE(installPath.SetText(uninstallFile));
  // A second application below the first, which only a separator reaches.
  ZyrTest::MachineValueScope nestedPath(appKey + L"\\Sub", Zyr::kValueInstallPath);
  // The nested application has a file of its own to uninstall, so the refusal of the id with a
  // separator cannot be explained by a missing value below it.
  ASSERT_TRUE(nestedPath.SetText(L"C:\\Other\\other.inf"));
  ZyrTest::MachineValueScope installerDir(Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per row, so a record file from a started row cannot be taken for one of a later
    // row.
    ZyrTest::TempFolder folder;
    const std::wstring installer = folder.File(L"vqinst.exe");
    const std::wstring record = folder.File(L"vqinst.record");
    const std::wstring standIn = ZyrTest::BuildDir() + (c.signedInstaller ? L"\\testbed\\vqinst\\vqinst.exe"
                                                                           : L"\\testbed\\vqinst\\vqinst_unsigned.exe");
    ASSERT_TRUE(CopyFileW(standIn.c_str(), installer.c_str(), FALSE));
    ASSERT_TRUE(installerDir.SetText(folder.Path()));

    Zyr::ComPtr<IZyrIntegration> object;
    ASSERT_EQ(S_OK, Create(&object));
    std::wstring id = c.appId == nullptr ? L"" : c.appId;
    // The star is replaced by the seeded application's unique name and the rest is kept, so
    // L"*\\Sub" becomes that name followed by \Sub, which is the nested key seeded above.
    if (!id.empty() && id[0] == L'*') id = appId + id.substr(1);
    Zyr::UniqueBstr text(id);
    // A null id is passed on as a real null and not as an empty text, because the two have
    // different results in the table.
    EXPECT_EQ(c.expected, object->UninstallZYR(c.appId == nullptr ? nullptr : text.Get()));

    if (c.expected != S_OK) {
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(record.c_str())) << "nothing started";
      continue;
    }
    // The record is written by the started program, which runs on its own, so the test waits for
    // up to 20 seconds before it reads the command line.
    ASSERT_TRUE(ZyrTest::WaitForChildRecord(record, 20000));
    const std::wstring commandLine = ZyrTest::ReadChildRecord(record)[L"commandline"];
    // The file's path contains blanks, so the quotes are part of the expected text; without them
    // the installer would see several arguments.
    const std::wstring expectedTail = L" /uninstall \"" + uninstallFile + L"\"";
    // Guards the subtraction below: the sizes are unsigned, so a command line shorter than the
    // tail would wrap around to a huge start position.
    ASSERT_GE(commandLine.size(), expectedTail.size());
    // Only the end is compared, since the part before it names the installer in this row's
    // temporary folder.
    EXPECT_EQ(expectedTail, commandLine.substr(commandLine.size() - expectedTail.size()));
  }
}

}  // namespace
