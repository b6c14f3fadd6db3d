// The scriptable web objects, driven as the start page drives them: the
// built, signed library registered for the machine, the root object made
// through CoCreateInstance in this signed test program, and every call made
// by name through IDispatch against scratch keys and files.
#include <windows.h>
#include <objbase.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "WebObjectsTestSupport.h"
#include "ZyrWebObjects_i.c"

namespace {

using WebObjectsTest::Arg;
using WebObjectsTest::Call;
using WebObjectsTest::CallResult;
using WebObjectsTest::ScratchUserKey;

// Fixture for tests of the web objects made directly through COM. The apartment and the machine
// registration last for the suite, while the root object and its page are new for each test.
// Members go in reverse order of declaration, so root_ gives up its reference before page_ is
// destroyed; swapping the two declarations would leave the root holding a dead site.
class WebObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The result is stored rather than checked here, so that SetUp can fail each test with the
    // HRESULT before it tries to create an object from classes that are not registered.
    registered_ = WebObjectsTest::CallRegistration("DllRegisterServer");
  }
  static void TearDownTestSuite() {
    // By now the fixtures of the suite are destroyed and their root objects released, so nothing
    // made by the fixture is left when the apartment is closed below.
    WebObjectsTest::CallRegistration("DllUnregisterServer");
    CoUninitialize();
  }

  void SetUp() override {
    ASSERT_EQ(S_OK, registered_);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ZyrWebObjects, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     root_.PutVoid()));
    // Without a page the root refuses its getters with E_ACCESSDENIED, and Child would then return
    // an empty pointer. The page must therefore be given before a test asks for a child.
    ASSERT_EQ(S_OK, WebObjectsTest::SetPage(root_.Get(), &page_));
  }

  // A child of the root object, asked for by name.
  Zyr::ComPtr<IDispatch> Child(const wchar_t* getter) {
    // A failed call, a result of another type or a null object all end in an empty pointer.
    // Callers have to check Get() before they use the child.
    CallResult result;
    Call(root_.Get(), getter, {}, &result);
    Zyr::ComPtr<IDispatch> child;
    if (result.hr == S_OK && result.value.vt == VT_DISPATCH && result.value.pdispVal != nullptr) {
      // The reference inside the result belongs to the result. The child needs one of its own, and
      // Attach takes that one over without adding another.
      result.value.pdispVal->AddRef();
      child.Attach(result.value.pdispVal);
    }
    return child;
  }

  static HRESULT registered_;
  // The start page, shown to the root object as its site; it outlives the
  // objects that hold it.
  WebObjectsTest::FakePage page_{WebObjectsTest::kStartPage};
  Zyr::ComPtr<IDispatch> root_;
};

// Starts as a failure, so that SetUp cannot pass unless the registration has really run and
// succeeded.
HRESULT WebObjects::registered_ = E_FAIL;

// COM promises the same pointer for the same object only when IUnknown is asked for; pointers to
// other interfaces of one object may differ. Tests therefore compare identities, not the IDispatch
// pointers. A null object gives an empty identity.
Zyr::ComPtr<IUnknown> Identity(IDispatch* object) {
  Zyr::ComPtr<IUnknown> identity;
  if (object != nullptr) object->QueryInterface(IID_IUnknown, identity.PutVoid());
  return identity;
}

// Compares with VARIANT_TRUE (-1) exactly, so a VT_BOOL holding 1 is neither true nor false here.
// IsFalse is not the opposite of IsTrue: for a VT_EMPTY result both return false, so a test that
// needs a real boolean has to ask both.
bool IsTrue(const CallResult& r) { return r.value.vt == VT_BOOL && r.value.boolVal == VARIANT_TRUE; }
bool IsFalse(const CallResult& r) { return r.value.vt == VT_BOOL && r.value.boolVal == VARIANT_FALSE; }
// A null text result: the object returns a null BSTR, which Wine's
// type-library Invoke hands on as an empty one.
bool IsNoText(const CallResult& r) { return r.value.vt == VT_BSTR && SysStringLen(r.value.bstrVal) == 0; }

// --- The root object -------------------------------------------------------

TEST_F(WebObjects, RootHandsOutOneChildOfEachClassForItsLifetime) {
  Zyr::ComPtr<IDispatch> registry = Child(L"GetRegistryObject");
  Zyr::ComPtr<IDispatch> again = Child(L"GetRegistryObject");
  Zyr::ComPtr<IDispatch> file = Child(L"GetFileObject");
  Zyr::ComPtr<IDispatch> system = Child(L"GetSystemObject");
  ASSERT_TRUE(registry.Get() && file.Get() && system.Get());
  EXPECT_EQ(Identity(registry.Get()).Get(), Identity(again.Get()).Get());
  EXPECT_NE(Identity(registry.Get()).Get(), Identity(file.Get()).Get());
  EXPECT_NE(Identity(file.Get()).Get(), Identity(system.Get()).Get());

  Zyr::ComPtr<IYXRegistry> typed;
  EXPECT_EQ(S_OK, registry->QueryInterface(IID_IYXRegistry, typed.PutVoid()));

  // Another root object has children of its own.
  Zyr::ComPtr<IDispatch> otherRoot;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ZyrWebObjects, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   otherRoot.PutVoid()));
  ASSERT_EQ(S_OK, WebObjectsTest::SetPage(otherRoot.Get(), &page_));
  CallResult other;
  Call(otherRoot.Get(), L"GetRegistryObject", {}, &other);
  ASSERT_EQ(VT_DISPATCH, other.value.vt);
  EXPECT_NE(Identity(registry.Get()).Get(), Identity(other.value.pdispVal).Get());

  // The children outlive a released root while the page holds them.
  root_ = nullptr;
  // An object without a page answers E_ACCESSDENIED, so S_OK here shows more than that the child
  // is still alive: it can still reach the page after the test has let go of the root.
  CallResult drive;
  Call(system.Get(), L"GetSystemDrive", {}, &drive);
  EXPECT_EQ(S_OK, drive.hr);
}

// Calls the getter through the interface's function table from plain threads, without IDispatch or
// marshalling in between, so that the calls really meet inside the one root object.
TEST_F(WebObjects, GettersCalledFromManyThreadsShareOneChild) {
  Zyr::ComPtr<IZyrWebObjects> root;
  ASSERT_EQ(S_OK, root_->QueryInterface(IID_IZyrWebObjects, root.PutVoid()));
  constexpr int kThreads = 8;
  // One place for each call, so the threads need no lock: thread t writes only places t*20 to
  // t*20+19, for example 65 for t=3 and i=5. The vector has its full size before the first thread
  // starts and is not resized after.
  std::vector<IUnknown*> seen(kThreads * 20, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while earlier threads are
    // still running; the rest is shared by reference and outlives the threads, which are joined
    // below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        VARIANT child;
        VariantInit(&child);
        if (root->GetFileObject(&child) == S_OK && child.vt == VT_DISPATCH) {
          seen[static_cast<size_t>(t * 20 + i)] = child.pdispVal;
          child.pdispVal->Release();  // the root's cache still holds it
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The pointers are compared as plain values and not called through. A call that failed leaves
  // null in its place and so differs from the others; had every call failed, all places would be
  // equal, which is why the first one is also checked against null.
  for (IUnknown* pointer : seen) EXPECT_EQ(seen[0], pointer);
  EXPECT_NE(nullptr, seen[0]);
}

// Which pages are served is shown through the plug-in; here, objects that
// were never given a page, or whose page was taken away, serve no call.
TEST_F(WebObjects, ObjectsWithoutAPageServeNoCall) {
  ScratchUserKey scratch;
  Zyr::ComPtr<IDispatch> registry = Child(L"GetRegistryObject");
  ASSERT_TRUE(registry.Get());
  Zyr::ComPtr<IDispatch> direct;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_YXRegistry, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, direct.PutVoid()));
  Zyr::ComPtr<IDispatch> bareRoot;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ZyrWebObjects, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   bareRoot.PutVoid()));

  struct Case {
    const char* name;
    IDispatch* object;
    WebObjectsTest::FakePage* page;  // given before the call; null takes it away
    bool served;
  };
  // The rows build on each other and must stay in this order. The directly made object is first
  // tried without a page and then given one; the root's child is first served and then loses the
  // page through its root.
  const Case kCases[] = {
      {"registry object made directly, no page", direct.Get(), nullptr, false},
      {"the same, once given the start page", direct.Get(), &page_, true},
      {"the root's child while the root has its page", registry.Get(), &page_, true},
      {"the root's child after the root's page is taken away", registry.Get(), nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The root's child is given no page of its own here: the page is set or taken away on the
    // root, and the child has to follow. The directly made object has no root, so it is given the
    // page itself.
    ASSERT_EQ(S_OK, WebObjectsTest::SetPage(c.object == registry.Get() ? root_.Get() : c.object, c.page));
    Arg key(scratch.Text());
    Arg name(L"written");
    Arg value(L"x");
    CallResult set;
    Call(c.object, L"RegSetValue", {&key, &name, &value}, &set);
    EXPECT_EQ(c.served ? S_OK : E_ACCESSDENIED, set.hr);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(c.served, WebObjectsTest::ReadRaw(scratch.Path(), L"written", &type, &data));
    // Removes what a served case wrote. Otherwise the value would still be there in a later
    // refused case, and its check that nothing was written would fail.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, scratch.Path().c_str(), L"written");
  }

  // A root object without a page hands out nothing; GetSite tells that
  // there is none.
  CallResult child;
  // This root was created but never given a page, unlike root_, which gets one in SetUp. The
  // refusal must also leave the result empty, so that a caller has no object to release.
  Call(bareRoot.Get(), L"GetRegistryObject", {}, &child);
  EXPECT_EQ(E_ACCESSDENIED, child.hr);
  EXPECT_EQ(VT_EMPTY, child.value.vt);
  Zyr::ComPtr<IObjectWithSite> withSite;
  ASSERT_EQ(S_OK, bareRoot->QueryInterface(IID_IObjectWithSite, withSite.PutVoid()));
  Zyr::ComPtr<IUnknown> site;
  EXPECT_EQ(E_FAIL, withSite->GetSite(IID_IUnknown, site.PutVoid()));
  EXPECT_EQ(nullptr, site.Get());
}

// A script engine names its caller in IDispatchEx::InvokeEx: the document
// whose script makes the call must be of the start page's site as well as
// the page that the browser shows, so a frame of another site inside the
// start page is refused. A call that names no caller has only the browser's
// location to go by.
TEST_F(WebObjects, CallsThatNameTheirCallerAreServedOnlyToDocumentsOfTheStartSite) {
  using WebObjectsTest::FakeCaller;
  using WebObjectsTest::Through;
  using Document = FakeCaller::Document;
  const wchar_t* const kStart = WebObjectsTest::kStartPage;
  ScratchUserKey scratch;
  Zyr::ComPtr<IDispatch> registry = Child(L"GetRegistryObject");
  ASSERT_TRUE(registry.Get());
  struct Case {
    const char* name;
    const wchar_t* shown;     // the browser's location
    const wchar_t* document;  // the calling document's address; null: no caller named
    Document mode;
    bool served;
  };
  // Both addresses count: a row is served only if the shown page is of the start site and the
  // caller, when one is named, is too. The rows with the start site on just one of the two sides
  // make sure that neither check stands in for the other.
  const Case kCases[] = {
      {"no caller named", kStart, nullptr, Document::kAddress, true},
      {"the start page's own script", kStart, kStart, Document::kAddress, true},
      {"a frame of the start site", kStart, L"https://home.tarsel.com/frames/offer.html", Document::kAddress, true},
      {"a frame of another site inside the start page", kStart, L"https://www.example.com/ad.html",
       Document::kAddress, false},
      {"a frame of the start host over http", kStart, L"http://home.tarsel.com/ad.html", Document::kAddress, false},
      {"a frame without an address of its own", kStart, L"about:blank", Document::kAddress, false},
      {"a caller that offers no document", kStart, L"", Document::kNone, false},
      {"a document whose address cannot be read", kStart, kStart, Document::kUnreadable, false},
      {"the start site's script while the browser shows another site", L"https://www.example.com/", kStart,
       Document::kAddress, false},
      {"no caller named while the browser shows another site", L"https://www.example.com/", nullptr,
       Document::kAddress, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The registry object was fetched once, before the loop, while the start page was shown.
    // Changing the address on the same page object shows that the location is read again for each
    // call and not remembered from when the child was handed out.
    page_.Show(c.shown);
    FakeCaller caller(c.document, c.mode);
    // A null document means that no caller is passed at all, which is served on the start page. An
    // empty address with Document::kNone still passes a caller, one that has no document to offer,
    // and that is refused. The two must not be merged.
    IServiceProvider* named = c.document != nullptr ? &caller : nullptr;
    const HRESULT expected = c.served ? S_OK : E_ACCESSDENIED;

    Arg key(scratch.Text());
    Arg name(L"written");
    Arg value(L"x");
    CallResult set;
    WebObjectsTest::CallThrough(Through::kInvokeEx, registry.Get(), L"RegSetValue", {&key, &name, &value}, named,
                                &set);
    EXPECT_EQ(expected, set.hr);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(c.served, WebObjectsTest::ReadRaw(scratch.Path(), L"written", &type, &data));
    RegDeleteKeyValueW(HKEY_CURRENT_USER, scratch.Path().c_str(), L"written");

    CallResult child;
    // The root's getter has to obey the same rule as the child's methods, so a refused caller
    // cannot obtain an object either.
    WebObjectsTest::CallThrough(Through::kInvokeEx, root_.Get(), L"GetFileObject", {}, named, &child);
    EXPECT_EQ(expected, child.hr);
    EXPECT_EQ(c.served, child.value.vt == VT_DISPATCH);
  }
}

// Runs the same request twice for each class, with only the flag changed. The S_OK run proves that
// the host can create the class at all, so the refusal in the second run comes from the flag and
// not from a broken host. The HRESULTs are cast because the host's answer is a DWORD:
// E_ACCESSDENIED is negative as an HRESULT but 0x80070005 as a DWORD.
TEST_F(WebObjects, AHostWithoutTrustedSignatureGetsNoObject) {
  const struct {
    int index;
    const char* name;
  } kCases[] = {{0, "root"}, {1, "registry"}, {2, "file"}, {3, "system"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<DWORD>(S_OK), WebObjectsTest::RunHost(true, c.index));
    EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), WebObjectsTest::RunHost(false, c.index));
  }
}

std::wstring ClassValue(const std::wstring& clsid, const wchar_t* sub, const wchar_t* name) {
  const std::wstring path = L"Software\\Classes\\CLSID\\" + clsid + (sub[0] ? L"\\" : L"") + sub;
  wchar_t value[512] = {};
  DWORD bytes = sizeof(value);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value,
                   &bytes) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return value;
}

TEST_F(WebObjects, RegistrationDescribesEveryClassAndUnregistrationRemovesIt) {
  // The expected texts are written out because they do not follow from the identifiers:
  // CLSID_ZYRFile is registered as "YXFile Class".
  const struct {
    const CLSID* clsid;
    const wchar_t* text;
  } kCases[] = {
      {&CLSID_ZyrWebObjects, L"ZyrWebObjects Class"},
      {&CLSID_YXRegistry, L"YXRegistry Class"},
      {&CLSID_ZYRFile, L"YXFile Class"},
      {&CLSID_YXSystem, L"YXSystem Class"},
  };
  wchar_t libraryId[64] = {};
  StringFromGUID2(LIBID_ZyrWebObjectsLib, libraryId, 64);
  for (const auto& c : kCases) {
    wchar_t clsid[64] = {};
    StringFromGUID2(*c.clsid, clsid, 64);
    SCOPED_TRACE(testing::Message() << std::string(clsid, clsid + wcslen(clsid)));
    EXPECT_EQ(c.text, ClassValue(clsid, L"", nullptr));
    // Windows paths do not depend on case, so the registered path may differ from the built one in
    // capitals and still name the same library.
    EXPECT_EQ(0, _wcsicmp(WebObjectsTest::BuiltLibrary().c_str(), ClassValue(clsid, L"InprocServer32", nullptr).c_str()));
    EXPECT_EQ(L"Both", ClassValue(clsid, L"InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(libraryId, ClassValue(clsid, L"TypeLib", nullptr));
    EXPECT_EQ(L"1.0", ClassValue(clsid, L"Version", nullptr));
  }

  // From here to the end of the test the classes are gone for the whole machine. The checks in
  // between are EXPECTs, not ASSERTs, so a failure among them does not leave the test before the
  // library is registered again.
  ASSERT_EQ(S_OK, WebObjectsTest::CallRegistration("DllUnregisterServer"));
  for (const auto& c : kCases) {
    Zyr::ComPtr<IDispatch> object;
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(*c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()));
  }
  ITypeLib* library = nullptr;
  EXPECT_NE(S_OK, LoadRegTypeLib(LIBID_ZyrWebObjectsLib, 1, 0, LOCALE_NEUTRAL, &library));
  if (library != nullptr) library->Release();
  // Later tests of the suite create their root object in SetUp and rely on this. registered_ still
  // holds the S_OK from the start of the suite, so it would not tell them that the classes are
  // missing.
  EXPECT_EQ(S_OK, WebObjectsTest::CallRegistration("DllRegisterServer"));
}

// --- The registry object ----------------------------------------------------

TEST_F(WebObjects, KeyTextsOutsideTheFormAreRefused) {
  Zyr::ComPtr<IDispatch> registry = Child(L"GetRegistryObject");
  ASSERT_TRUE(registry.Get());
  ScratchUserKey scratch;
  // Fills the key text up to exactly 259 characters, counted without the leading
  // "HKEY_CURRENT_USER\". With a scratch path of 30 characters this makes 228 letters: 30 + 1 for
  // the backslash + 228 = 259. The case with one more "k" is then the first length that is
  // refused.
  const std::wstring longest(259 - scratch.Path().size() - 1, L'k');
  const struct {
    std::wstring key;
    HRESULT hr;
    bool present;
  } kCases[] = {
      {L"hkey_local_machine\\Software", S_OK, true},
      {L"HKEY_CURRENT_USER\\" + scratch.Path(), S_OK, true},
      {L"HKEY_CURRENT_USER\\" + scratch.Path() + L"\\missing", S_OK, false},
      // 259 characters are a key text; 260 are refused, never shortened to a parent.
      {L"HKEY_CURRENT_USER\\" + scratch.Path() + L"\\" + longest, S_OK, false},
      {L"HKEY_CURRENT_USER\\" + scratch.Path() + L"\\" + longest + L"k", E_INVALIDARG, false},
      {L"HKLM\\Software", E_INVALIDARG, false},
      {L"Software", E_INVALIDARG, false},
      {L"HKEY_LOCAL_MACHINE\\", E_INVALIDARG, false},
      {L"HKEY_LOCAL_MACHINE", E_INVALIDARG, false},
      {L"", E_INVALIDARG, false},
      {L"HKEY_PERFORMANCE_DATA\\x", E_INVALIDARG, false},
      // Empty components would make the registry address another key.
      {L"HKEY_CURRENT_USER\\\\" + scratch.Path(), E_INVALIDARG, false},
      {L"HKEY_CURRENT_USER\\" + scratch.Path() + L"\\", E_INVALIDARG, false},
      {L"HKEY_CURRENT_USER\\Software\\\\ZYRTest", E_INVALIDARG, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::string(c.key.begin(), c.key.end()));
    Arg key(c.key);
    CallResult present;
    Call(registry.Get(), L"IsRegKeyPresent", {&key}, &present);
    EXPECT_EQ(c.hr, present.hr);
    // A well-formed text for a key that does not exist is a normal answer, S_OK with false;
    // E_INVALIDARG is kept for texts outside the form. The boolean is looked at only in the first
    // case.
    if (c.hr == S_OK) {
      EXPECT_EQ(c.present, IsTrue(present));
    }
    if (c.hr != S_OK) {
      // Every operation parses the key the same way; a refused key deletes nothing.
      Arg recurse = Arg::Bool(true);
      CallResult deleted;
      Call(registry.Get(), L"RegDeleteKey", {&key, &recurse}, &deleted);
      EXPECT_EQ(c.hr, deleted.hr);
      Arg name(L"v");
      Arg value(L"x");
      CallResult set;
      Call(registry.Get(), L"RegSetValue", {&key, &name, &value}, &set);
      EXPECT_EQ(c.hr, set.hr);
      CallResult got;
      Call(registry.Get(), L"RegGetValue", {&key, &name}, &got);
      EXPECT_EQ(c.hr, got.hr);
    }
  }
  // Some refused texts are near misses of the scratch key, such as its path with a doubled or
  // trailing backslash, and each was passed to a tree delete. If one had been accepted after all,
  // the scratch key could be gone.
  EXPECT_TRUE(WebObjectsTest::KeyExists(scratch.Path()));
}

TEST_F(WebObjects, RegSetValueWritesByTheValuesType) {
  Zyr::ComPtr<IDispatch> registry = Child(L"GetRegistryObject");
  ASSERT_TRUE(registry.Get());
  ScratchUserKey scratch;
  const Arg first(L"first");
  const Arg second(L"second");
  const Arg number = Arg::Int(4);
  // The bytes of the number as they lie in memory, which is how REG_DWORD data is stored: 3
  // becomes 03 00 00 00.
  auto dword = [](DWORD v) { return std::vector<BYTE>(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4); };
  // Takes the characters by the string's length and not up to the first zero, so the zeros that
  // belong to the registry data are compared too. A std::wstring(L"hello", 6) holds the five
  // letters and the final zero and gives 12 bytes.
  auto wide = [](const std::wstring& s) {
    return std::vector<BYTE>(reinterpret_cast<const BYTE*>(s.data()),
                             reinterpret_cast<const BYTE*>(s.data()) + s.size() * sizeof(wchar_t));
  };
  struct Case {
    const char* name;
    Arg value;
    bool written;
    DWORD type;
    std::vector<BYTE> data;
  };
  // A double is cut to a whole number (3.9 is stored as 3) and must lie between 0 and 4294967295,
  // while a long keeps its bits, so -2 is stored as 0xFFFFFFFE. A list ends each text with a zero
  // and the whole with one more: 5 + 1 + 6 + 1 + 1 = 14 characters for "first" and "second".
  Case cases[] = {
      {"long", Arg::Int(-2), true, REG_DWORD, dword(0xFFFFFFFEu)},
      {"double", Arg::Double(3.9), true, REG_DWORD, dword(3)},
      {"largest double", Arg::Double(4294967295.0), true, REG_DWORD, dword(0xFFFFFFFFu)},
      {"negative double", Arg::Double(-1.0), false, 0, {}},
      {"too large double", Arg::Double(1e12), false, 0, {}},
      {"not a number", Arg::Double(std::numeric_limits<double>::quiet_NaN()), false, 0, {}},
      {"infinity", Arg::Double(std::numeric_limits<double>::infinity()), false, 0, {}},
      {"text", Arg(L"hello"), true, REG_SZ, wide(std::wstring(L"hello", 6))},
      {"boolean", Arg::Bool(true), false, 0, {}},
      {"array of texts", Arg::Array({&first, &second}), true, REG_MULTI_SZ,
       wide(std::wstring(L"first\0second\0\0", 14))},
      {"array with a number", Arg::Array({&first, &number}), false, 0, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arg key(scratch.Text());
    // The case's name doubles as the name of the registry value. Each case therefore has a value
    // of its own, and a value left by an earlier case cannot pass for this one's.
    Arg name(std::wstring(c.name, c.name + strlen(c.name)));
    CallResult result;
    Call(registry.Get(), L"RegSetValue", {&key, &name, &c.value}, &result);
    // A value of a type or range that cannot be stored is not an error of the call: it returns
    // S_OK with false and leaves no value behind.
    EXPECT_EQ(S_OK, result.hr);
    EXPECT_EQ(c.written, IsTrue(result));
    DWORD type = 0;
    std::vector<BYTE> data;
    const bool present = WebObjectsTest::ReadRaw(scratch.Path(), name.value.bstrVal, &type, &data);
    EXPECT_EQ(c.written, present);
    if (c.written && present) {
      EXPECT_EQ(c.type, type);
      EXPECT_EQ(c.data, data);
    }
  }

  // An array given through a reference to a VARIANT (as script engines pass
  // arguments) is written too.
  Arg array = Arg::Array({&second, &first});
  Arg byReference;
  // The outer VARIANT only points to the array's VARIANT, which has to stay alive until the call
  // is over. The two texts are in the opposite order to the table's case, so the expected data
  // differs from what that case wrote.
  byReference.value.vt = VT_BYREF | VT_VARIANT;
  byReference.value.pvarVal = &array.value;
  // Nothing has created this subkey yet, so the call must also make the key before it can write
  // the value.
  Arg key(scratch.Text(L"created"));
  Arg name(L"list");
  CallResult result;
  Call(registry.Get(), L"RegSetValue", {&key, &name, &byReference}, &result);
  byReference.value.vt = VT_EMPTY;  // not owned
  EXPECT_TRUE(IsTrue(result));
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(WebObjectsTest::ReadRaw(scratch.Path() + L"\\created", L"list", &type, &data));
  EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
  EXPECT_EQ(wide(std::wstring(L"second\0first\0\0", 14)), data);
}

TEST_F(WebObjects, RegDeleteKeyRemovesATreeOnlyWhenAskedTo) {
  Zyr::ComPtr<IDispatch> registry = Child(L"GetRegistryObject");
  ASSERT_TRUE(registry.Get());
  ScratchUserKey scratch;
  const std::wstring parent = scratch.Path() + L"\\parent";
  HKEY created = nullptr;
  // RegCreateKeyExW also creates the missing keys on the way, so this one call makes both the
  // parent and its child.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (parent + L"\\child").c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &created, nullptr));
  RegCloseKey(created);
  struct Case {
    const char* name;
    std::wstring key;
    VARIANT_BOOL recurse;
    bool deleted;
    bool parentLeft;
  };
  // The rows run against the same keys and depend on their order. The first three must leave
  // parent and child in place, the fourth removes the child, and the last removes the parent.
  const Case kCases[] = {
      // Only VARIANT_TRUE deletes a tree; any other value is a plain delete.
      {"plain delete of a key with subkeys", scratch.Text(L"parent"), VARIANT_FALSE, false, true},
      {"1 is not a request for a tree", scratch.Text(L"parent"), 1, false, true},
      {"missing key", scratch.Text(L"missing"), VARIANT_TRUE, false, true},
      {"plain delete of a leaf", scratch.Text(L"parent\\child"), VARIANT_FALSE, true, true},
      {"tree", scratch.Text(L"parent"), VARIANT_TRUE, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Arg key(c.key);
    // The VARIANT is filled by hand because the test needs a boolean with the raw value 1, which
    // is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0).
    Arg recurse;
    recurse.value.vt = VT_BOOL;
    recurse.value.boolVal = c.recurse;
    CallResult result;
    Call(registry.Get(), L"RegDeleteKey", {&key, &recurse}, &result);
    // A key that is missing or still has subkeys is reported by false in the result, not by a
    // failed HRESULT.
    EXPECT_EQ(S_OK, result.hr);
    EXPECT_EQ(c.deleted, IsTrue(result));
    EXPECT_EQ(c.parentLeft, WebObjectsTest::KeyExists(parent));
  }
  EXPECT_TRUE(WebObjectsTest::KeyExists(scratch.Path()));
}

TEST_F(WebObjects, RegDeleteValueAndRegGetValue) {
  Zyr::ComPtr<IDispatch> registry = Child(L"GetRegistryObject");
  ASSERT_TRUE(registry.Get());
  ScratchUserKey scratch;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, scratch.Path().c_str(), 0, KEY_ALL_ACCESS, &key));
  const wchar_t text[] = L"some text";
  const DWORD number = 7;
  RegSetValueExW(key, L"text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
  // The text contains no percent signs, so the expected result is the same whether or not
  // variables are expanded when it is read. The sizes given here include the final zero: 10
  // characters, 20 bytes.
  RegSetValueExW(key, L"expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
  RegSetValueExW(key, L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegCloseKey(key);

  // Reading treats the two kinds of absence differently: a missing value, like one that is not
  // text, gives S_OK and an empty result, while a missing key fails with the Windows error as an
  // HRESULT.
  const struct {
    const char* name;
    std::wstring key;
    const wchar_t* value;
    HRESULT hr;
    bool isText;
  } kReads[] = {
      {"text", scratch.Text(), L"text", S_OK, true},
      {"expandable text", scratch.Text(), L"expand", S_OK, true},
      {"a number is not read", scratch.Text(), L"number", S_OK, false},
      {"missing value", scratch.Text(), L"none", S_OK, false},
      {"missing key", scratch.Text(L"missing"), L"text", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false},
  };
  for (const auto& c : kReads) {
    SCOPED_TRACE(c.name);
    Arg keyText(c.key);
    Arg name(c.value);
    CallResult result;
    Call(registry.Get(), L"RegGetValue", {&keyText, &name}, &result);
    EXPECT_EQ(c.hr, result.hr);
    if (c.isText) {
      ASSERT_EQ(VT_BSTR, result.value.vt);
      EXPECT_STREQ(text, result.value.bstrVal);
    } else if (c.hr == S_OK) {
      EXPECT_EQ(VT_EMPTY, result.value.vt);
    }
  }

  // The second row repeats the first on purpose: the value was deleted a moment ago, so the same
  // call now has to return false.
  const struct {
    const char* name;
    std::wstring key;
    const wchar_t* value;
    bool deleted;
  } kDeletes[] = {
      {"present value", scratch.Text(), L"number", true},
      {"value already gone", scratch.Text(), L"number", false},
      // A missing key is created, and nothing is deleted in it.
      {"missing key", scratch.Text(L"made"), L"number", false},
  };
  for (const auto& c : kDeletes) {
    SCOPED_TRACE(c.name);
    Arg keyText(c.key);
    Arg name(c.value);
    CallResult result;
    Call(registry.Get(), L"RegDeleteValue", {&keyText, &name}, &result);
    EXPECT_EQ(S_OK, result.hr);
    EXPECT_EQ(c.deleted, IsTrue(result));
    // The check before this one is also satisfied by a result that is no boolean at all when
    // nothing was to be deleted. This one demands a real true or false.
    EXPECT_TRUE(IsTrue(result) || IsFalse(result));
  }
  EXPECT_TRUE(WebObjectsTest::KeyExists(scratch.Path() + L"\\made"));
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_FALSE(WebObjectsTest::ReadRaw(scratch.Path(), L"number", &type, &data));
  EXPECT_TRUE(WebObjectsTest::ReadRaw(scratch.Path(), L"text", &type, &data));
}

// Out values are set by every call, also when there is nothing to return: a
// caller through the function table frees what it finds there.
TEST_F(WebObjects, OutValuesAreAlwaysSet) {
  // The calls below go through the typed interfaces because a call by name would put its own
  // result handling between the method and the test, and stale contents of the out value could not
  // be seen.
  Zyr::ComPtr<IDispatch> registryDispatch = Child(L"GetRegistryObject");
  Zyr::ComPtr<IDispatch> fileDispatch = Child(L"GetFileObject");
  Zyr::ComPtr<IYXRegistry> registry;
  Zyr::ComPtr<IZYRFile> file;
  ASSERT_TRUE(registryDispatch.Get() && fileDispatch.Get());
  ASSERT_EQ(S_OK, registryDispatch->QueryInterface(IID_IYXRegistry, registry.PutVoid()));
  ASSERT_EQ(S_OK, fileDispatch->QueryInterface(IID_IZYRFile, file.PutVoid()));
  ScratchUserKey scratch;
  const DWORD number = 7;
  RegSetKeyValueW(HKEY_CURRENT_USER, scratch.Path().c_str(), L"number", REG_DWORD, &number, sizeof(number));

  BSTR key = SysAllocString(scratch.Text().c_str());
  BSTR name = SysAllocString(L"number");
  VARIANT value;
  value.vt = VT_I4;  // stale contents from the caller
  value.lVal = 12345;
  EXPECT_EQ(S_OK, registry->RegGetValue(key, name, &value));
  EXPECT_EQ(VT_EMPTY, value.vt);

  ZyrTest::TempFolder folder;
  BSTR missing = SysAllocString(folder.File(L"missing.txt").c_str());
  // This is not a real string but a marker that must be replaced. The method may not read or free
  // what it finds in an out parameter; it has to overwrite it, here with null because the file
  // does not exist.
  BSTR content = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x1234));
  EXPECT_EQ(S_OK, file->ReadFile(missing, VARIANT_FALSE, &content));
  EXPECT_EQ(nullptr, content);

  BSTR directory = SysAllocString(folder.Path().c_str());
  // 77 is neither VARIANT_TRUE nor VARIANT_FALSE, so an answer that was not written would be
  // noticed. It is set again before the second call, where the expected answer is the other one.
  VARIANT_BOOL exists = 77;
  EXPECT_EQ(S_OK, file->DirectoryExists(directory, &exists));
  EXPECT_EQ(VARIANT_TRUE, exists);
  exists = 77;
  EXPECT_EQ(S_OK, file->DirectoryExists(missing, &exists));
  EXPECT_EQ(VARIANT_FALSE, exists);
  // Null arguments are told apart: a missing place for the answer is E_POINTER, a missing path
  // text is E_INVALIDARG.
  EXPECT_EQ(E_POINTER, registry->IsRegKeyPresent(key, nullptr));
  EXPECT_EQ(E_INVALIDARG, file->FileExists(nullptr, &exists));
  SysFreeString(directory);
  SysFreeString(missing);
  SysFreeString(name);
  SysFreeString(key);
}

// --- The file object ----------------------------------------------------------

std::string Bytes(size_t count, char first = 'a') {
  // Repeats the 26 letters from 'first' on, so that the place of a byte shows in its value: 57
  // bytes run through the alphabet twice and end with "abcde". Swapped or lost pieces then show up
  // when the content is compared.
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(first + static_cast<char>(i % 26));
  return bytes;
}

// Replaces an existing file and returns true only if every byte was written; an empty string makes
// an empty file. The size has to fit a DWORD.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // The file was opened without sharing, so it must be closed before the file object under test
  // can open it for reading.
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string DecodeBase64(const std::wstring& text) {
  // The first call has no buffer and only asks for the size, the second fills the buffer. The
  // Base64 format accepts the line breaks between lines. Text that cannot be decoded gives a
  // marker instead of an empty string, so that it cannot be taken for the content of an empty
  // file.
  DWORD bytes = 0;
  if (!CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &bytes,
                            nullptr, nullptr)) {
    return "<not base64>";
  }
  std::string data(bytes, '\0');
  CryptStringToBinaryW(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(&data[0]), &bytes, nullptr, nullptr);
  data.resize(bytes);
  return data;
}

TEST_F(WebObjects, ReadFileReturnsTextOrBase64Lines) {
  Zyr::ComPtr<IDispatch> file = Child(L"GetFileObject");
  ASSERT_TRUE(file.Get());
  ZyrTest::TempFolder folder;
  // The length is given because the data contains a zero byte, at which a plain literal would end
  // after "ab". Seven bytes make three Base64 groups, the last one padded, so 12 characters are
  // expected.
  const std::string binary("ab\0cd\xff\x01", 7);
  const struct {
    const char* name;
    std::string bytes;
    bool base64;
    std::wstring text;         // expected without Base64
    std::vector<size_t> lines;  // expected Base64 line lengths
  } kCases[] = {
      {"57 bytes make one full line", Bytes(57), true, L"", {76}},
      {"58 bytes start a second line", Bytes(58), true, L"", {76, 4}},
      {"one byte", "x", true, L"", {4}},
      {"three lines", Bytes(57 * 2 + 1), true, L"", {76, 76, 4}},
      {"binary bytes come back whole as Base64", binary, true, L"", {12}},
      {"text", "plain text", false, L"plain text", {}},
      {"text ends at a zero byte", binary, false, L"ab", {}},
      {"empty file", "", false, L"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = folder.File(ZyrTest::UniqueName(L"read") + L".bin");
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    Arg pathArg(path);
    Arg base64 = Arg::Bool(c.base64);
    CallResult result;
    Call(file.Get(), L"ReadFile", {&pathArg, &base64}, &result);
    EXPECT_EQ(S_OK, result.hr);
    ASSERT_EQ(VT_BSTR, result.value.vt);
    ASSERT_NE(nullptr, result.value.bstrVal);
    const std::wstring text(result.value.bstrVal, SysStringLen(result.value.bstrVal));
    if (!c.base64) {
      EXPECT_EQ(c.text, text);
      continue;
    }
    // Measures the pieces between line breaks. A full line carries 57 bytes, as 57 / 3 * 4 = 76
    // characters. For 58 bytes the text has 82 characters: the break is found at 76, the next
    // piece starts at 78, and 82 - 78 = 4 remain.
    std::vector<size_t> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
      lines.push_back(end - start);
    }
    // The rest after the last break counts as a line too. A break at the end of the text would add
    // a line of length 0 here and fail the comparison, so breaks are expected only between lines.
    lines.push_back(text.size() - start);
    EXPECT_EQ(c.lines, lines);
    EXPECT_EQ(c.bytes, DecodeBase64(text));
  }
}

TEST_F(WebObjects, ReadFileGivesNoTextForWhatItCannotServe) {
  Zyr::ComPtr<IDispatch> file = Child(L"GetFileObject");
  ASSERT_TRUE(file.Get());
  ZyrTest::TempFolder folder;
  const std::wstring largest = folder.File(L"largest.txt");
  const std::wstring tooLarge = folder.File(L"toolarge.txt");
  // Exactly at the limit of 16777216 bytes, with the next file one byte over it. The content has
  // no zero byte, since text ends at the first one and the count of characters would fall short.
  ASSERT_TRUE(WriteBytes(largest, std::string(16 * 1024 * 1024, 'z')));
  ASSERT_TRUE(WriteBytes(tooLarge, std::string(16 * 1024 * 1024 + 1, 'z')));
  const struct {
    const char* name;
    std::wstring path;
    bool base64;
    size_t chars;  // 0: no text
  } kCases[] = {
      {"16 MiB are read", largest, false, 16 * 1024 * 1024},
      {"one byte more is not", tooLarge, false, 0},
      {"nor as Base64", tooLarge, true, 0},
      {"missing file", folder.File(L"missing.txt"), false, 0},
      {"a folder", folder.Path(), false, 0},
      {"empty path", L"", false, 0},
      {"empty file as Base64", folder.File(L"empty.txt"), true, 0},
  };
  // The table above only holds the path, so the file may be made after it, but it has to exist
  // before the loop. Otherwise the last case would repeat the missing file instead of trying an
  // empty one.
  ASSERT_TRUE(WriteBytes(folder.File(L"empty.txt"), ""));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Arg path(c.path);
    Arg base64 = Arg::Bool(c.base64);
    CallResult result;
    Call(file.Get(), L"ReadFile", {&path, &base64}, &result);
    // A file that cannot be served is no failure of the call: script gets S_OK and an empty text,
    // whether the file is missing, too large or a folder.
    EXPECT_EQ(S_OK, result.hr);
    ASSERT_EQ(VT_BSTR, result.value.vt);
    if (c.chars == 0) {
      EXPECT_TRUE(IsNoText(result));
    } else {
      EXPECT_EQ(c.chars, SysStringLen(result.value.bstrVal));
    }
  }
}

TEST_F(WebObjects, OnlyLocalDrivePathsAreServed) {
  Zyr::ComPtr<IDispatch> file = Child(L"GetFileObject");
  ASSERT_TRUE(file.Get());
  ZyrTest::TempFolder folder;
  const std::wstring path = folder.File(L"served.txt");
  ASSERT_TRUE(WriteBytes(path, "served"));
  std::wstring slashed = path;
  for (wchar_t& c : slashed) c = (c == L'\\') ? L'/' : c;
  // The forms with forward slashes and with a device prefix name the very file that the first row
  // finds, so their refusal comes from the form of the path and not from a missing file. The
  // drive-relative path leaves out the first backslash: C:\dir\served.txt becomes
  // C:dir\served.txt.
  const struct {
    const char* name;
    std::wstring path;
    bool served;
  } kCases[] = {
      {"drive path", path, true},
      {"same file through forward slashes", slashed, false},
      {"device namespace", L"\\\\?\\" + path, false},
      {"local device", L"\\\\.\\" + path, false},
      {"network share", L"\\\\127.0.0.1\\c$\\windows\\win.ini", false},
      {"relative path", L"served.txt", false},
      {"drive-relative path", path.substr(0, 2) + path.substr(3), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Arg pathArg(c.path);
    CallResult exists;
    Call(file.Get(), L"FileExists", {&pathArg}, &exists);
    EXPECT_EQ(S_OK, exists.hr);
    // A refused path looks to script just like a missing file: false from FileExists and no text
    // from ReadFile, both with S_OK. Both methods are tried so that they keep to the same rule.
    EXPECT_EQ(c.served, IsTrue(exists));
    Arg base64 = Arg::Bool(false);
    CallResult read;
    Call(file.Get(), L"ReadFile", {&pathArg, &base64}, &read);
    EXPECT_EQ(S_OK, read.hr);
    ASSERT_EQ(VT_BSTR, read.value.vt);
    EXPECT_EQ(!c.served, IsNoText(read));
  }
}

TEST_F(WebObjects, FileExistsAndDirectoryExistsTellFilesFromFolders) {
  Zyr::ComPtr<IDispatch> file = Child(L"GetFileObject");
  ASSERT_TRUE(file.Get());
  ZyrTest::TempFolder folder;
  const std::wstring path = folder.File(L"a.txt");
  ASSERT_TRUE(WriteBytes(path, "a"));
  // FileExists is also true for a folder, so true from it alone does not mean that there is a file
  // to read; only DirectoryExists tells the two apart.
  const struct {
    const char* name;
    std::wstring path;
    bool fileExists;
    bool directoryExists;
  } kCases[] = {
      {"file", path, true, false},
      {"folder", folder.Path(), true, true},
      {"missing", folder.File(L"b.txt"), false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Arg pathArg(c.path);
    CallResult exists;
    Call(file.Get(), L"FileExists", {&pathArg}, &exists);
    EXPECT_EQ(c.fileExists, IsTrue(exists));
    CallResult isDirectory;
    Call(file.Get(), L"DirectoryExists", {&pathArg}, &isDirectory);
    EXPECT_EQ(S_OK, isDirectory.hr);
    EXPECT_EQ(c.directoryExists, IsTrue(isDirectory));
  }
}

// --- The system object -----------------------------------------------------------

TEST_F(WebObjects, SystemObjectAnswersWithTexts) {
  Zyr::ComPtr<IDispatch> system = Child(L"GetSystemObject");
  ASSERT_TRUE(system.Get());
  CallResult drive;
  Call(system.Get(), L"GetSystemDrive", {}, &drive);
  EXPECT_EQ(S_OK, drive.hr);
  ASSERT_EQ(VT_BSTR, drive.value.vt);
  // The drive comes without a trailing backslash, so a caller has to add one to build a path. The
  // test expects Windows to be installed on drive C.
  EXPECT_STREQ(L"C:", drive.value.bstrVal);
  // For these two the test asks only that the call succeeds and gives a text; which text it is, or
  // whether it is empty, is left open.
  for (const wchar_t* name : {L"GetServiceTag", L"GetApplicationID"}) {
    SCOPED_TRACE(testing::Message() << static_cast<const void*>(name));
    CallResult result;
    Call(system.Get(), name, {}, &result);
    EXPECT_EQ(S_OK, result.hr);
    EXPECT_EQ(VT_BSTR, result.value.vt);
  }
}

}  // namespace
