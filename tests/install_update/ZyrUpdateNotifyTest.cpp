// The built, signed ZyrUpdateNotify.dll registered for the machine and used
// through the COM runtime as the update manager uses it: the class object
// from CoGetClassObject, the object from its trusted-factory interface. The
// tests register the one class and run one at a time.

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

#include "com/ComPtr.h"
#include "InstallUpdateConstants.h"
#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "com/UniqueBstr.h"
#include "system/UniqueHandle.h"
#include "com/VqClassFactory.h"
#include "com/ComConstants.h"
#include "ZyrUpdateNotify.h"

namespace {

using Zyr::UpdateNotify::CLSID_CoUpdateMgrNotifyImpl;
using Zyr::UpdateNotify::LIBID_ZyrUpdateNotifyLib;

// Full path of the DLL under test. The same string is used to load it, and the registration test
// compares both InprocServer32 and the type library path with it, ignoring case.
std::wstring BuiltServer() { return ZyrTest::BuildDir() + L"\\install_update\\updatenotify\\ZyrUpdateNotify.dll"; }
// A module that asks a trusted class factory for an object from its own code.
std::wstring CallerModule(bool signedCopy) {
  return ZyrTest::BuildDir() + (signedCopy ? L"\\testbed\\integratecaller\\integratecaller.dll"
                                           : L"\\testbed\\integratecaller\\none\\integratecaller.dll");
}

// Gives the braced text form used in registry key names. That form is 38 characters plus a
// terminator, so 39 of the 40 places are used and the call cannot run out of room.
std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring ClassKeyPath() { return L"Software\\Classes\\CLSID\\" + GuidText(CLSID_CoUpdateMgrNotifyImpl); }

// Opens the key in the registry view given by kComServerView, the same view TextValue reads. A
// failure of any kind, not just an absent key, counts as not existing.
bool KeyExists(const std::wstring& path) {
  Halden::UniqueRegKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | Zyr::kComServerView, key.Put()) == 0;
}

// The value's text, or "<missing>" when the key or value is not there.
std::wstring TextValue(const std::wstring& path, const wchar_t* name) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | Zyr::kComServerView, key.Put()) != 0) {
    return L"<missing>";
  }
  wchar_t data[1024] = {};
  // One character less than the buffer is offered, so the last wchar_t stays zero and the result
  // is terminated even if the stored data is not. Data over 2046 bytes makes the query fail and
  // reads as "<missing>".
  DWORD bytes = sizeof(data) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) != 0) {
    return L"<missing>";
  }
  return data;
}

// The server loaded by full path, as regsvr32 loads it, for its exports.
struct Server {
  // A failed load is not reported here. SetUp checks module before it calls an export, and
  // TearDown checks it again.
  Server() : module(Halden::LoadLibraryByFullPath(BuiltServer().c_str())) {}
  // Fits only exports that take no arguments and return an HRESULT, such as the registration and
  // unload entry points. A name that is not exported comes back as a failing HRESULT instead of a
  // call through null.
  HRESULT Call(const char* name) const {
    auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module.Get(), name));
    return entry != nullptr ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  Halden::UniqueModule module;
};

// The test framework builds a new fixture for each test, so each test starts with COM initialized
// and the class freshly registered.
class ZyrUpdateNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Set only after CoInitializeEx succeeded. TearDown also runs when an ASSERT stops SetUp, and
    // CoUninitialize must be called only to balance a successful initialization.
    comEntered_ = true;
    ASSERT_TRUE(server_.module);
    ASSERT_EQ(S_OK, server_.Call("DllRegisterServer"));
  }
  void TearDown() override {
    // Unregisters while COM is still initialized. The result is ignored because this also runs
    // after a SetUp that loaded the module but failed to register it.
    if (server_.module) server_.Call("DllUnregisterServer");
    if (comEntered_) CoUninitialize();
  }

  // The class object through the COM runtime, asked for the trusted factory.
  HRESULT GetFactory(IVqClassFactory** factory) {
    // COM finds the DLL through the InprocServer32 path that SetUp registered, so this works only
    // between registration and unregistration. The factory interface is requested directly because
    // the class object refuses IClassFactory.
    return CoGetClassObject(CLSID_CoUpdateMgrNotifyImpl, CLSCTX_INPROC_SERVER, nullptr, Zyr::IID_IVqClassFactory,
                            reinterpret_cast<void**>(factory));
  }

  // Loaded when the fixture is constructed and destroyed after TearDown, which still needs the
  // module for its unregistration call.
  Server server_;
  bool comEntered_ = false;
};

TEST_F(ZyrUpdateNotifyTest, RegistrationWritesTheClassAndTypeLibraryAndUnregistrationRemovesThem) {
  const std::wstring classKey = ClassKeyPath();
  struct Case {
    std::wstring subkey;
    // A null name reads the key's default value, the one without a name.
    const wchar_t* value;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"", nullptr, L"CoUpdateMgrNotifyImpl Class"},
      {L"\\InprocServer32", nullptr, BuiltServer()},
      // No threading model: the object lives in the main single-threaded apartment.
      {L"\\InprocServer32", L"ThreadingModel", L"<missing>"},
      {L"\\TypeLib", nullptr, GuidText(LIBID_ZyrUpdateNotifyLib)},
      {L"\\Version", nullptr, L"1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subkey.begin(), c.subkey.end()));
    // Case is ignored because registry paths and GUID digits mean the same in either case.
    // "<missing>" is compared like other text, which lets the ThreadingModel row check for
    // absence.
    EXPECT_EQ(0, _wcsicmp(c.expected.c_str(), TextValue(classKey + c.subkey, c.value).c_str()))
        << TextValue(classKey + c.subkey, c.value).c_str();
  }
  EXPECT_TRUE(KeyExists(classKey + L"\\Programmable"));
  Zyr::UniqueBstr typeLibPath;
  ASSERT_EQ(S_OK, QueryPathOfRegTypeLib(LIBID_ZyrUpdateNotifyLib, 1, 0, LOCALE_NEUTRAL, typeLibPath.Put()));
  // The platform may keep the path in its long form ("\\?\" first).
  std::wstring registeredPath(typeLibPath.Get());
  // Only the prefix is cut. Its literal is four characters once the escapes are read: two
  // backslashes, a question mark and a backslash.
  if (registeredPath.compare(0, 4, L"\\\\?\\") == 0) registeredPath.erase(0, 4);
  EXPECT_EQ(0, _wcsicmp(BuiltServer().c_str(), registeredPath.c_str())) << typeLibPath.Get();

  ASSERT_EQ(S_OK, server_.Call("DllUnregisterServer"));
  EXPECT_FALSE(KeyExists(classKey));
  // The shared parent key must survive. Together with the check above, this shows that
  // unregistration removed the class's own key and did not delete further up.
  EXPECT_TRUE(KeyExists(L"Software\\Classes\\CLSID"));
  Zyr::UniqueBstr gone;
  EXPECT_NE(S_OK, QueryPathOfRegTypeLib(LIBID_ZyrUpdateNotifyLib, 1, 0, LOCALE_NEUTRAL, gone.Put()));
  // Registering again after unregistration gives the same server.
  ASSERT_EQ(S_OK, server_.Call("DllRegisterServer"));
  EXPECT_EQ(0, _wcsicmp(BuiltServer().c_str(), TextValue(classKey + L"\\InprocServer32", nullptr).c_str()));
}

TEST_F(ZyrUpdateNotifyTest, ModuleCarriesItsNameAndTypeLibrary) {
  wchar_t name[64] = {};
  // LoadStringW returns the number of characters copied, and 0 when the module has no string with
  // this identifier.
  ASSERT_GT(LoadStringW(server_.module.Get(), 100, name, 64), 0);
  EXPECT_STREQ(L"ZyrUpdateNotify", name);

  Zyr::ComPtr<ITypeLib> library;
  // REGKIND_NONE reads the type library out of the DLL without registering it, so the test leaves
  // the registration made by SetUp alone.
  ASSERT_EQ(S_OK, LoadTypeLibEx(BuiltServer().c_str(), REGKIND_NONE, library.Put()));
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
  EXPECT_TRUE(IsEqualGUID(LIBID_ZyrUpdateNotifyLib, attributes->guid));
  EXPECT_EQ(1, attributes->wMajorVerNum);
  EXPECT_EQ(0, attributes->wMinorVerNum);
  // The attributes belong to the library and must be handed back to it. The comparisons above are
  // EXPECTs, so a mismatch still reaches this release.
  library->ReleaseTLibAttr(attributes);

  Zyr::ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(CLSID_CoUpdateMgrNotifyImpl, coclass.Put()));
  struct Case {
    UINT index;
    const IID* iid;
    int flags;
  };
  // The order matters: index 0 has to be the default interface, and index 1 is the callback
  // interface without any flag.
  const Case cases[] = {
      {0, &__uuidof(IUpdateMgrNotifyImpl), IMPLTYPEFLAG_FDEFAULT},
      {1, &__uuidof(IVqUpdateClient), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    HREFTYPE reference = 0;
    // The reference is meaningful only to the type info that issued it, so it is resolved through
    // the same coclass object.
    ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(c.index, &reference));
    Zyr::ComPtr<ITypeInfo> implemented;
    ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(reference, implemented.Put()));
    TYPEATTR* type = nullptr;
    ASSERT_EQ(S_OK, implemented->GetTypeAttr(&type));
    EXPECT_TRUE(IsEqualGUID(*c.iid, type->guid));
    implemented->ReleaseTypeAttr(type);
    // Starts at a value no row expects, so a call that succeeded without writing the flags would
    // not pass for the row that expects 0.
    int flags = -1;
    ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(c.index, &flags));
    EXPECT_EQ(c.flags, flags);
  }
}

TEST_F(ZyrUpdateNotifyTest, EveryCallbackAnswersSuccessWhateverItsArguments) {
  Zyr::ComPtr<IVqClassFactory> factory;
  ASSERT_EQ(S_OK, GetFactory(factory.Put()));
  Zyr::ComPtr<IVqUpdateClient> client;
  // This factory method takes no outer object, unlike IClassFactory::CreateInstance, so
  // aggregation cannot be requested.
  ASSERT_EQ(S_OK, factory->CreateInstance(__uuidof(IVqUpdateClient), reinterpret_cast<void**>(client.Put())));
  ASSERT_TRUE(client);

  Zyr::UniqueBstr empty(L"");
  Zyr::UniqueBstr xml(L"<?xml version=\"1.0\"?><update-setting/>");
  // A null BSTR and an allocated BSTR of length zero both mean empty text by convention but reach
  // the callee as different pointers, so both are tried beside real content.
  const BSTR texts[] = {nullptr, empty.Get(), xml.Get()};
  for (BSTR text : texts) {
    SCOPED_TRACE(text == nullptr ? "null text" : "text");
    EXPECT_EQ(S_OK, client->Initialize(text));
    EXPECT_EQ(S_OK, client->PreUpdateHandler(text));
    EXPECT_EQ(S_OK, client->PostUpdateHandler(text));
    EXPECT_EQ(S_OK, client->EndUpdate(text));
  }
  for (LONG flag : {0L, 1L, -1L}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(S_OK, client->PreInstallHandler(flag));
    EXPECT_EQ(S_OK, client->PostInstallHandler(flag));
  }
}

TEST_F(ZyrUpdateNotifyTest, CallbacksAreReachableByNameAndDispatchId) {
  Zyr::ComPtr<IVqClassFactory> factory;
  ASSERT_EQ(S_OK, GetFactory(factory.Put()));
  Zyr::ComPtr<IVqUpdateClient> client;
  ASSERT_EQ(S_OK, factory->CreateInstance(__uuidof(IVqUpdateClient), reinterpret_cast<void**>(client.Put())));
  // The callback interface is dual: its own IDispatch serves its operations.
  IDispatch* dispatch = client.Get();

  struct Case {
    const wchar_t* name;
    DISPID id;
    VARTYPE argumentType;
  };
  const Case cases[] = {
      {L"Initialize", 1, VT_BSTR},        {L"PreUpdateHandler", 2, VT_BSTR},  {L"PostUpdateHandler", 3, VT_BSTR},
      {L"EndUpdate", 4, VT_BSTR},         {L"PreInstallHandler", 5, VT_I4},   {L"PostInstallHandler", 6, VT_I4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    // DISPID_UNKNOWN is -1, outside the expected range 1 to 6, so a lookup that left the
    // identifier unset would be noticed.
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(c.id, id);

    VARIANT argument;
    VariantInit(&argument);
    // The tag has to match the union member filled below. A null BSTR is a valid VT_BSTR value,
    // and neither variant owns memory, so the argument needs no VariantClear.
    argument.vt = c.argumentType;
    if (c.argumentType == VT_BSTR) {
      argument.bstrVal = nullptr;
    } else {
      argument.lVal = 1;
    }
    DISPPARAMS parameters = {&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    // Invokes with the identifier from the table, not the one looked up, so the name lookup and
    // the dispatch by number are checked independently.
    EXPECT_EQ(S_OK, dispatch->Invoke(c.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result,
                                     nullptr, nullptr));
    VariantClear(&result);
  }
}

TEST_F(ZyrUpdateNotifyTest, ClassObjectOffersOnlyTheTrustedFactory) {
  Zyr::ComPtr<IUnknown> classObject;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_CoUpdateMgrNotifyImpl, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                   reinterpret_cast<void**>(classObject.Put())));
  struct Case {
    const char* name;
    const IID* iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"IVqClassFactory", &Zyr::IID_IVqClassFactory, S_OK},
      {"IClassFactory", &IID_IClassFactory, E_NOINTERFACE},
      {"older trusted factory", &Zyr::IID_IVqClassFactory_PreComponentization, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zyr::ComPtr<IUnknown> answer;
    EXPECT_EQ(c.expected, classObject->QueryInterface(*c.iid, reinterpret_cast<void**>(answer.Put())));
  }
  Zyr::ComPtr<IVqUpdateClient> client;
  // CoCreateInstance gets its object through IClassFactory, which this class object refuses, so
  // ordinary creation has to fail although the class is registered.
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_CoUpdateMgrNotifyImpl, nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IVqUpdateClient), reinterpret_cast<void**>(client.Put()))));
  EXPECT_FALSE(client);
}

TEST_F(ZyrUpdateNotifyTest, CreationIsRefusedToACallerInAnUnsignedModule) {
  Zyr::ComPtr<IVqClassFactory> factory;
  ASSERT_EQ(S_OK, GetFactory(factory.Put()));
  struct Case {
    const char* name;
    std::wstring callerModule;
    HRESULT expected;
  };
  const Case cases[] = {
      {"signed caller module", CallerModule(true), S_OK},
      {"unsigned caller module", CallerModule(false), E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Halden::UniqueModule caller(Halden::LoadLibraryByFullPath(c.callerModule.c_str()));
    ASSERT_TRUE(caller);
    typedef HRESULT (*CallerCreateInstanceFn)(IUnknown*, REFIID, void**);
    auto callerCreateInstance =
        reinterpret_cast<CallerCreateInstanceFn>(GetProcAddress(caller.Get(), "CallerCreateInstance"));
    ASSERT_NE(nullptr, callerCreateInstance);

    // Its address stands for an out pointer that was never written. This separates three outcomes:
    // left as it was, set to null, and set to an object.
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(c.expected, callerCreateInstance(factory.Get(), __uuidof(IVqUpdateClient), &out));
    if (c.expected == S_OK) {
      ASSERT_NE(&sentinel, out);
      ASSERT_NE(nullptr, out);
      // The raw pointer carries the reference that creation returned, so it is released by hand.
      static_cast<IVqUpdateClient*>(out)->Release();
    } else {
      // Nothing is created and the out pointer is left as it was.
      EXPECT_EQ(&sentinel, out);
    }
  }
  // A trusted caller without a place for the object.
  EXPECT_EQ(E_POINTER, factory->CreateInstance(__uuidof(IVqUpdateClient), nullptr));
}

TEST_F(ZyrUpdateNotifyTest, ModuleStaysLoadedWhileItsObjectsLive) {
  Zyr::ComPtr<IVqClassFactory> factory;
  ASSERT_EQ(S_OK, GetFactory(factory.Put()));
  Zyr::ComPtr<IVqUpdateClient> client;
  ASSERT_EQ(S_OK, factory->CreateInstance(__uuidof(IVqUpdateClient), reinterpret_cast<void**>(client.Put())));
  // With the factory gone, the client object is the one remaining reference this test holds into
  // the module.
  factory.Reset();
  // S_FALSE means still in use. The export is called on the copy loaded by full path, which is the
  // same module COM loaded from that path, so both see the same object count.
  EXPECT_EQ(S_FALSE, server_.Call("DllCanUnloadNow"));
  client.Reset();
  EXPECT_EQ(S_OK, server_.Call("DllCanUnloadNow"));
}

}  // namespace
