// The UI-container plug-in, loaded by full path from the build and driven
// through its exports with small fakes of the container's objects that
// record what the plug-in asks of them. The web objects' library is
// registered while the tests run, so the plug-in makes the real root object.

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WebObjectsTestSupport.h"
#include "ZyrWebObjects_i.c"

namespace {

using WebObjectsTest::Arg;
using WebObjectsTest::Call;
using WebObjectsTest::CallResult;
using WebObjectsTest::FakePage;

const wchar_t* const kStart = WebObjectsTest::kStartPage;

// An outside object whose function table has 'entries' places; the tests
// fill the places the plug-in may call and leave the others empty.
struct FakeObject {
  void** table;
  LONG refs = 1;
  // Container.
  const wchar_t* commandLine = nullptr;
  std::vector<std::wstring> navigated;
  // Browser.
  HRESULT addResult = S_OK;
  std::vector<std::wstring> addedNames;
  std::vector<IDispatch*> addedObjects;
  // Application.
  std::vector<LONG> startValues;
  // The page the browser shows: what its service provider answers.
  WebObjectsTest::FakePage* page = nullptr;

  ~FakeObject() {
    for (IDispatch* object : addedObjects) object->Release();
  }
};

// A browser with a page answers for it (its typed location, its service
// provider).
HRESULT STDMETHODCALLTYPE FakeQueryInterface(FakeObject* self, REFIID iid, void** out) {
  *out = nullptr;
  if (self->page != nullptr && !IsEqualIID(iid, IID_IUnknown)) return self->page->QueryInterface(iid, out);
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE FakeAddRef(FakeObject* self) { return ++self->refs; }
ULONG STDMETHODCALLTYPE FakeRelease(FakeObject* self) { return --self->refs; }
HRESULT STDMETHODCALLTYPE FakeGetCommandLine(FakeObject* self, const wchar_t** out) {
  *out = self->commandLine;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE FakeNavigate(FakeObject* self, BSTR address) {
  self->navigated.emplace_back(address, SysStringLen(address));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE FakeAddNamedObject(FakeObject* self, const wchar_t* name, VARIANT object) {
  self->addedNames.push_back(name);
  // The reference in the VARIANT is the browser's to keep.
  if (object.vt == VT_DISPATCH && object.pdispVal != nullptr) self->addedObjects.push_back(object.pdispVal);
  return self->addResult;
}
HRESULT STDMETHODCALLTYPE FakeStart(FakeObject* self, LONG value) {
  self->startValues.push_back(value);
  return S_OK;
}

void* g_containerTable[8] = {reinterpret_cast<void*>(&FakeQueryInterface), reinterpret_cast<void*>(&FakeAddRef),
                             reinterpret_cast<void*>(&FakeRelease), nullptr,
                             reinterpret_cast<void*>(&FakeGetCommandLine), nullptr, nullptr,
                             reinterpret_cast<void*>(&FakeNavigate)};
void* g_browserTable[11] = {reinterpret_cast<void*>(&FakeQueryInterface), reinterpret_cast<void*>(&FakeAddRef),
                            reinterpret_cast<void*>(&FakeRelease), nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, reinterpret_cast<void*>(&FakeAddNamedObject)};
void* g_applicationTable[26] = {reinterpret_cast<void*>(&FakeQueryInterface), reinterpret_cast<void*>(&FakeAddRef),
                                reinterpret_cast<void*>(&FakeRelease)};

IUnknown* AsUnknown(FakeObject* object) { return reinterpret_cast<IUnknown*>(object); }

using BrowserInitFn = UINT(WINAPI*)(IUnknown*, IUnknown*);
using AppInitFn = UINT(WINAPI*)(IUnknown*);
using AppEndFn = UINT(WINAPI*)(void*, void*);

// Ends the container's run (OnAppShutdown) when it goes. Declared after the
// fakes of a run, so that the plug-in gives the browser back before the fake
// is gone.
class RunEnd {
 public:
  explicit RunEnd(AppEndFn end) : end_(end) {}
  ~RunEnd() {
    if (end_ != nullptr) end_(nullptr, nullptr);
  }
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

 private:
  AppEndFn end_;
};

// A container with the command line "/a=1" whose browser shows a page (the
// start page at first); the run ends before the fakes go.
struct PageRun {
  explicit PageRun(AppEndFn shutdown) : end(shutdown) {
    container.table = g_containerTable;
    container.commandLine = L"/a=1";
    browser.table = g_browserTable;
    browser.page = &page;
  }
  // The published root object after OnBrowserInit navigated; null when not.
  IDispatch* Publish(BrowserInitFn browserInit) {
    const UINT result = browserInit(AsUnknown(&container), AsUnknown(&browser));
    return result == 0 && browser.addedObjects.size() == 1 ? browser.addedObjects[0] : nullptr;
  }
  FakePage page{kStart};
  FakeObject container;
  FakeObject browser;
  RunEnd end;
};

class WebConnect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registered_ = WebObjectsTest::CallRegistration("DllRegisterServer");
    const std::wstring path = ZyrTest::BuildDir() + L"\\webui\\webconnect\\ZyrWebConnect.dll";
    module_ = Halden::LoadLibraryByFullPath(path.c_str());
  }
  static void TearDownTestSuite() {
    WebObjectsTest::CallRegistration("DllUnregisterServer");
    CoUninitialize();
  }

  void SetUp() override {
    ASSERT_EQ(S_OK, registered_);
    ASSERT_NE(nullptr, module_);
    browserInit_ = reinterpret_cast<BrowserInitFn>(GetProcAddress(module_, "OnBrowserInit"));
    ASSERT_NE(nullptr, browserInit_);
    shutdown_ = reinterpret_cast<AppEndFn>(GetProcAddress(module_, "OnAppShutdown"));
    ASSERT_NE(nullptr, shutdown_);
    container_.table = g_containerTable;
    browser_.table = g_browserTable;
  }
  void TearDown() override {
    if (shutdown_ != nullptr) shutdown_(nullptr, nullptr);
  }

  UINT BrowserInit(FakeObject* container, FakeObject* browser) {
    return browserInit_(container == nullptr ? nullptr : AsUnknown(container),
                        browser == nullptr ? nullptr : AsUnknown(browser));
  }

  static HRESULT registered_;
  static HMODULE module_;
  BrowserInitFn browserInit_ = nullptr;
  AppEndFn shutdown_ = nullptr;
  FakeObject container_;
  FakeObject browser_;
};

HRESULT WebConnect::registered_ = E_FAIL;
HMODULE WebConnect::module_ = nullptr;

TEST_F(WebConnect, PublishesTheRootObjectAndNavigatesToTheStartPageWithTheEncodedTokens) {
  struct Case {
    const wchar_t* commandLine;
    const wchar_t* query;  // appended to the start page
  } cases[] = {
      {L" /guid=G /lcid=1033 /vekinstalled=1", L"&guid=G&lcid=1033&vekinstalled=1"},
      {L"single", L"&single"},
      {L"//x=1//\t", L"&x=1"},
      {L"\t/lcid=1033\r\n", L"&lcid=1033"},
      // A token cannot add parameters, a fragment or a path of its own.
      {L"/a=x&cid=2 /b=c d#top /c=x?y", L"&a=x%26cid%3D2&b=c%20d%23top&c=x%3Fy"},
      {L"/name=J\u00fcrgen", L"&name=J%C3%BCrgen"},
      {L"/k=v=w", L"&k=v%3Dw"},
      // Values the jobs program already encoded are not encoded again; a bare
      // "%" is.
      {L"/q=50%25off /r=a%2Fb", L"&q=50%25off&r=a%2Fb"},
      {L"/p=100% /s=%zz", L"&p=100%25&s=%25zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    FakeObject container;
    container.table = g_containerTable;
    container.commandLine = c.commandLine;
    FakeObject browser;
    browser.table = g_browserTable;
    RunEnd end(shutdown_);
    EXPECT_EQ(0u, BrowserInit(&container, &browser));
    ASSERT_EQ(std::vector<std::wstring>{L"ZyrWebObjects"}, browser.addedNames);
    ASSERT_EQ(1u, browser.addedObjects.size());
    Zyr::ComPtr<IZyrWebObjects> root;
    EXPECT_EQ(S_OK, browser.addedObjects[0]->QueryInterface(IID_IZyrWebObjects, root.PutVoid()));
    EXPECT_EQ(std::vector<std::wstring>{std::wstring(kStart) + c.query}, container.navigated);
  }
}

// The objects that the plug-in publishes serve a call only while the browser
// shows the start page's site over https, as its typed location tells; the
// "URL" that page script can redefine is never asked (by default it tells
// the start page). Each call reads the location afresh: the children are
// taken while the start page is shown, then the browser shows the case's
// page.
TEST_F(WebConnect, PublishedObjectsServeOnlyWhileTheBrowserShowsTheStartHostOverHttps) {
  using Route = FakePage::Route;
  struct Case {
    const char* name;
    const wchar_t* address;
    Route route;
    const wchar_t* byName;
    bool served;
  };
  const Case kCases[] = {
      {"the start page", kStart, Route::kQueryInterface, kStart, true},
      {"the start page, the browser offered as a service", kStart, Route::kQueryService, kStart, true},
      {"another page of the start host", L"https://home.tarsel.com/help/faq.html#top", Route::kQueryInterface,
       kStart, true},
      {"the start host in capitals", L"HTTPS://HOME.TARSEL.COM/root/", Route::kQueryInterface, kStart, true},
      {"the start page, another host by name", kStart, Route::kQueryInterface, L"https://www.example.com/", true},
      {"another host, the start page by name", L"https://www.example.com/root/campaign.aspx?cid=10001",
       Route::kQueryInterface, kStart, false},
      {"another host through the service", L"https://www.example.com/", Route::kQueryService, kStart, false},
      {"http", L"http://home.tarsel.com/root/campaign.aspx?cid=10001", Route::kQueryInterface, kStart, false},
      {"a file address", L"file:///C:/pages/campaign.html", Route::kQueryInterface, kStart, false},
      {"a host that begins with the start host", L"https://home.tarsel.com.example.com/", Route::kQueryInterface,
       kStart, false},
      {"the start host as a user name", L"https://home.tarsel.com@example.com/", Route::kQueryInterface, kStart,
       false},
      {"a port", L"https://home.tarsel.com:8443/", Route::kQueryInterface, kStart, false},
      {"the start address inside another's query", L"https://example.com/?u=https://home.tarsel.com/",
       Route::kQueryInterface, kStart, false},
      {"no address at all", L"", Route::kQueryInterface, kStart, false},
      {"no typed location, only the start page by name", kStart, Route::kNone, kStart, false},
      {"a location that cannot be read", kStart, Route::kUnreadable, kStart, false},
  };
  WebObjectsTest::ScratchUserKey scratch;
  ZyrTest::TempFolder folder;
  const std::wstring file = folder.File(L"page.txt");
  ASSERT_TRUE(ZyrTest::WriteFileBytes(file, "content"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PageRun run(shutdown_);
    IDispatch* root = run.Publish(browserInit_);
    ASSERT_NE(nullptr, root);
    CallResult registryResult;
    Call(root, L"GetRegistryObject", {}, &registryResult);
    CallResult fileResult;
    Call(root, L"GetFileObject", {}, &fileResult);
    ASSERT_EQ(VT_DISPATCH, registryResult.value.vt);
    ASSERT_EQ(VT_DISPATCH, fileResult.value.vt);
    IDispatch* registry = registryResult.value.pdispVal;
    IDispatch* fileObject = fileResult.value.pdispVal;
    const std::wstring doomed = scratch.Path() + L"\\doomed";
    HKEY created = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (doomed + L"\\child").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &created, nullptr));
    RegCloseKey(created);

    run.page.Show(c.address, c.route, c.byName);
    const HRESULT expected = c.served ? S_OK : E_ACCESSDENIED;
    Arg key(scratch.Text());
    Arg name(L"written");
    Arg value(L"x");
    CallResult set;
    Call(registry, L"RegSetValue", {&key, &name, &value}, &set);
    EXPECT_EQ(expected, set.hr);
    Arg doomedKey(scratch.Text(L"doomed"));
    Arg recurse = Arg::Bool(true);
    CallResult deleted;
    Call(registry, L"RegDeleteKey", {&doomedKey, &recurse}, &deleted);
    EXPECT_EQ(expected, deleted.hr);
    Arg path(file);
    Arg base64 = Arg::Bool(false);
    CallResult read;
    Call(fileObject, L"ReadFile", {&path, &base64}, &read);
    EXPECT_EQ(expected, read.hr);
    CallResult again;
    Call(root, L"GetSystemObject", {}, &again);
    EXPECT_EQ(expected, again.hr);

    // Served: the call did its work. Refused: nothing changed, nothing came back.
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(c.served, WebObjectsTest::ReadRaw(scratch.Path(), L"written", &type, &data));
    EXPECT_EQ(!c.served, WebObjectsTest::KeyExists(doomed));
    EXPECT_EQ(c.served, read.value.vt == VT_BSTR && read.value.bstrVal != nullptr &&
                            std::wstring(read.value.bstrVal) == L"content");
    EXPECT_EQ(c.served, again.value.vt == VT_DISPATCH);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, scratch.Path().c_str(), L"written");
    RegDeleteTreeW(HKEY_CURRENT_USER, doomed.c_str());
  }
}

// The browser holds the published root object and the root object holds
// the browser as its site: shutdown and abort take the site back, so that
// both can go, and the objects serve no call after.
TEST_F(WebConnect, ShutdownAndAbortReleaseTheBrowser) {
  for (const char* exportName : {"OnAppShutdown", "OnAppAbort"}) {
    SCOPED_TRACE(exportName);
    const auto end = reinterpret_cast<AppEndFn>(GetProcAddress(module_, exportName));
    ASSERT_NE(nullptr, end);
    PageRun run(shutdown_);
    IDispatch* root = run.Publish(browserInit_);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(2, run.browser.refs);
    CallResult systemObject;
    Call(root, L"GetSystemObject", {}, &systemObject);
    ASSERT_EQ(VT_DISPATCH, systemObject.value.vt);

    EXPECT_EQ(0u, end(nullptr, nullptr));
    EXPECT_EQ(1, run.browser.refs);
    CallResult again;
    Call(root, L"GetSystemObject", {}, &again);
    EXPECT_EQ(E_ACCESSDENIED, again.hr);
    CallResult drive;
    Call(systemObject.value.pdispVal, L"GetSystemDrive", {}, &drive);
    EXPECT_EQ(E_ACCESSDENIED, drive.hr);
    Zyr::ComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(S_OK, root->QueryInterface(IID_IObjectWithSite, withSite.PutVoid()));
    Zyr::ComPtr<IUnknown> site;
    EXPECT_EQ(E_FAIL, withSite->GetSite(IID_IUnknown, site.PutVoid()));
  }
}

TEST_F(WebConnect, ACommandLineWithoutTokensPublishesButDoesNotNavigate) {
  const wchar_t* lines[] = {nullptr, L"", L"   ", L" \t\r\n "};
  for (const wchar_t* line : lines) {
    SCOPED_TRACE(line == nullptr ? L"(null)" : line);
    FakeObject container;
    container.table = g_containerTable;
    container.commandLine = line;
    FakeObject browser;
    browser.table = g_browserTable;
    RunEnd end(shutdown_);
    EXPECT_EQ(1u, BrowserInit(&container, &browser));
    EXPECT_EQ(1u, browser.addedObjects.size());
    EXPECT_TRUE(container.navigated.empty());
  }
}

TEST_F(WebConnect, AMissingContainerOrBrowserIsRefusedWithoutCreatingAnything) {
  container_.commandLine = L"/a=1";
  EXPECT_EQ(160u, BrowserInit(&container_, nullptr));
  EXPECT_EQ(160u, BrowserInit(nullptr, &browser_));
  EXPECT_EQ(160u, BrowserInit(nullptr, nullptr));
  EXPECT_TRUE(browser_.addedNames.empty());
  EXPECT_TRUE(container_.navigated.empty());
}

TEST_F(WebConnect, ABrowserThatRefusesTheObjectStopsBeforeNavigation) {
  container_.commandLine = L"/a=1";
  browser_.addResult = E_FAIL;
  EXPECT_EQ(0u, BrowserInit(&container_, &browser_));
  EXPECT_EQ(1u, browser_.addedNames.size());
  EXPECT_TRUE(container_.navigated.empty());
  // The object that was not published does not keep the browser.
  EXPECT_EQ(1, browser_.refs);
}

TEST_F(WebConnect, UnregisteredWebObjectsStopBeforePublishingAndNavigation) {
  ASSERT_EQ(S_OK, WebObjectsTest::CallRegistration("DllUnregisterServer"));
  container_.commandLine = L"/a=1";
  const UINT result = BrowserInit(&container_, &browser_);
  registered_ = WebObjectsTest::CallRegistration("DllRegisterServer");
  EXPECT_EQ(0u, result);
  EXPECT_TRUE(browser_.addedNames.empty());
  EXPECT_TRUE(container_.navigated.empty());
}

TEST_F(WebConnect, AppInitCallsTheApplicationOnceAndRefusesAMissingOne) {
  const auto appInit = reinterpret_cast<AppInitFn>(GetProcAddress(module_, "OnAppInit"));
  ASSERT_NE(nullptr, appInit);
  FakeObject application;
  application.table = g_applicationTable;
  void* start = reinterpret_cast<void*>(&FakeStart);
  g_applicationTable[25] = start;
  EXPECT_EQ(0u, appInit(AsUnknown(&application)));
  EXPECT_EQ(std::vector<LONG>{0}, application.startValues);
  EXPECT_EQ(160u, appInit(nullptr));
}

TEST_F(WebConnect, ShutdownAndAbortAreOneRoutineAtTheirOrdinals) {
  struct Case {
    const char* name;
    WORD ordinal;
  } cases[] = {{"OnAppAbort", 1}, {"OnAppInit", 2}, {"OnAppShutdown", 3}, {"OnBrowserInit", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetProcAddress(module_, c.name), GetProcAddress(module_, MAKEINTRESOURCEA(c.ordinal)));
  }
  const auto abort = reinterpret_cast<AppEndFn>(GetProcAddress(module_, "OnAppAbort"));
  ASSERT_EQ(reinterpret_cast<FARPROC>(abort), GetProcAddress(module_, "OnAppShutdown"));
  int a = 0;
  EXPECT_EQ(0u, abort(&a, &a));
  EXPECT_EQ(0u, abort(nullptr, nullptr));
}

}  // namespace
