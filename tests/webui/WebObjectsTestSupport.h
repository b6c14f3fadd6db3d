#pragma once
// Fixtures of the web objects' tests: the built, signed library registered
// for the machine while a test runs, its root object made through
// CoCreateInstance, the page that a container hands the objects as their
// site, calls by name through IDispatch and through IDispatchEx with a
// calling document (as a page script makes them),
// scratch keys under HKCU and the test host programs.

#include <windows.h>
#include <dispex.h>
#include <docobj.h>
#include <exdisp.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlguid.h>

#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "FakeHtmlObjects.h"
#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "ZyrWebObjects.h"

namespace WebObjectsTest {

inline std::wstring BuiltLibrary() { return ZyrTest::BuildDir() + L"\\webui\\webobjects\\ZyrWebObjects.dll"; }

inline std::wstring HostProgram(bool signedCopy) {
  return ZyrTest::BuildDir() + (signedCopy ? L"\\tests\\webui\\webobjectshost.exe"
                                           : L"\\tests\\webui\\webobjectshost_unsigned.exe");
}

// Calls the library's registration export by name (DllRegisterServer or
// DllUnregisterServer).
inline HRESULT CallRegistration(const char* exportName) {
  HMODULE module = Halden::LoadLibraryByFullPath(BuiltLibrary().c_str());
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  using Fn = HRESULT(STDAPICALLTYPE*)();
  const Fn fn = reinterpret_cast<Fn>(GetProcAddress(module, exportName));
  return fn != nullptr ? fn() : E_NOTIMPL;
}

// The start page's address (the objects serve its site only).
constexpr wchar_t kStartPage[] = L"https://home.tarsel.com/root/campaign.aspx?cid=10001";

// The site that a container hands the objects: the browser that shows the
// page. Its typed location (IWebBrowser2::get_LocationURL) is the address
// that the test shows, reached by the route that the test chooses. It also
// offers what page script can redefine: a container document
// (SID_SContainerDispatch) whose "URL" is fetched by name, which tells the
// start page unless the test says otherwise. Free-threaded, owned by the
// test (its count only keeps track).
class FakePage : public IServiceProvider, public IDispatch {
 public:
  enum class Route {
    kQueryInterface,  // the site is the browser
    kQueryService,    // the site offers the browser as SID_SWebBrowserApp
    kNone,            // no typed location: only the "URL" by name
    kUnreadable,      // a browser whose location cannot be read
  };

  explicit FakePage(const wchar_t* address = nullptr)
      : browser_(ZyrFakeWebBrowserCreate(&FakePage::ReadLocation, this)) {
    Show(address);
  }
  virtual ~FakePage() {
    if (browser_ != nullptr) browser_->Release();
  }
  FakePage(const FakePage&) = delete;
  FakePage& operator=(const FakePage&) = delete;

  void Show(const wchar_t* address, Route route = Route::kQueryInterface, const wchar_t* byName = kStartPage) {
    address_ = address != nullptr ? address : L"";
    byName_ = byName != nullptr ? byName : L"";
    route_ = route;
  }
  IUnknown* Site() { return static_cast<IServiceProvider*>(this); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, __uuidof(IWebBrowser2))) {
      const bool offered = route_ == Route::kQueryInterface || route_ == Route::kUnreadable;
      return offered && browser_ != nullptr ? browser_->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IServiceProvider)) {
      *out = static_cast<IServiceProvider*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }

  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualGUID(service, SID_SWebBrowserApp) && route_ == Route::kQueryService && browser_ != nullptr) {
      return browser_->QueryInterface(iid, out);
    }
    if (IsEqualGUID(service, SID_SContainerDispatch)) return QueryInterface(iid, out);
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || wcscmp(names[0], L"URL") != 0) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = kUrlId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != kUrlId || (flags & DISPATCH_PROPERTYGET) == 0 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(byName_.data(), static_cast<UINT>(byName_.size()));
    return S_OK;
  }

  LONG References() const { return refs_; }

 private:
  static HRESULT ReadLocation(void* context, BSTR* address) {
    const FakePage* page = static_cast<const FakePage*>(context);
    if (page->route_ == Route::kUnreadable) return E_FAIL;
    *address = SysAllocStringLen(page->address_.data(), static_cast<UINT>(page->address_.size()));
    return *address != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  static constexpr DISPID kUrlId = 1;
  IUnknown* browser_;
  volatile LONG refs_ = 0;
  std::wstring address_;
  std::wstring byName_;
  Route route_ = Route::kQueryInterface;
};

// The caller that a script engine names in IDispatchEx::InvokeEx: the
// engine's service provider, which offers the document whose script makes
// the call as its host's container document (SID_SContainerDispatch).
// Owned by the test.
class FakeCaller : public IServiceProvider {
 public:
  enum class Document { kAddress, kNone, kUnreadable };

  FakeCaller(const wchar_t* address, Document document = Document::kAddress)
      : document_(ZyrFakeHtmlDocumentCreate(&FakeCaller::ReadUrl, this)),
        address_(address != nullptr ? address : L""),
        mode_(document) {}
  virtual ~FakeCaller() {
    if (document_ != nullptr) document_->Release();
  }
  FakeCaller(const FakeCaller&) = delete;
  FakeCaller& operator=(const FakeCaller&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IServiceProvider)) return E_NOINTERFACE;
    *out = static_cast<IServiceProvider*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(service, SID_SContainerDispatch) || mode_ == Document::kNone || document_ == nullptr) {
      return E_NOINTERFACE;
    }
    return document_->QueryInterface(iid, out);
  }

 private:
  static HRESULT ReadUrl(void* context, BSTR* address) {
    const FakeCaller* caller = static_cast<const FakeCaller*>(context);
    if (caller->mode_ == Document::kUnreadable) return E_FAIL;
    *address = SysAllocStringLen(caller->address_.data(), static_cast<UINT>(caller->address_.size()));
    return *address != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  IUnknown* document_;
  std::wstring address_;
  Document mode_;
};

// Hands the object the page as its site (null: takes the site away).
inline HRESULT SetPage(IUnknown* object, FakePage* page) {
  Zyr::ComPtr<IObjectWithSite> withSite;
  const HRESULT hr = object->QueryInterface(IID_IObjectWithSite, withSite.PutVoid());
  if (FAILED(hr)) return hr;
  return withSite->SetSite(page != nullptr ? page->Site() : nullptr);
}

// The result of a call through IDispatch: the HRESULT that the method
// returned (taken from the exception record when Invoke reports one) and
// its result value.
struct CallResult {
  HRESULT hr = E_FAIL;
  VARIANT value;
  CallResult() { VariantInit(&value); }
  ~CallResult() { VariantClear(&value); }
  CallResult(const CallResult&) = delete;
  CallResult& operator=(const CallResult&) = delete;
};

// A VARIANT argument that owns its contents.
struct Arg {
  VARIANT value;
  Arg() { VariantInit(&value); }
  explicit Arg(const wchar_t* text) : Arg() {
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
  }
  explicit Arg(const std::wstring& text) : Arg() {
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  static Arg Bool(bool b) {
    Arg a;
    a.value.vt = VT_BOOL;
    a.value.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return a;
  }
  static Arg Int(LONG n) {
    Arg a;
    a.value.vt = VT_I4;
    a.value.lVal = n;
    return a;
  }
  static Arg Double(double d) {
    Arg a;
    a.value.vt = VT_R8;
    a.value.dblVal = d;
    return a;
  }
  // A one-dimensional VT_ARRAY|VT_VARIANT of the given VARIANT copies.
  static Arg Array(const std::vector<const Arg*>& items) {
    Arg a;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
      SafeArrayPutElement(array, &i, const_cast<VARIANT*>(&items[static_cast<size_t>(i)]->value));
    }
    a.value.vt = VT_ARRAY | VT_VARIANT;
    a.value.parray = array;
    return a;
  }
  Arg(Arg&& other) noexcept : Arg() { std::swap(value, other.value); }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  ~Arg() { VariantClear(&value); }
};

// object.name(args...) through IDispatch::Invoke, or through
// IDispatchEx::InvokeEx naming the caller (null: none) as a script engine
// does.
enum class Through { kInvoke, kInvokeEx };
inline void CallThrough(Through through, IDispatch* object, const wchar_t* name, const std::vector<const Arg*>& args,
                        IServiceProvider* caller, CallResult* result) {
  Zyr::ComPtr<IDispatchEx> objectEx;
  if (through == Through::kInvokeEx) {
    result->hr = object->QueryInterface(__uuidof(IDispatchEx), objectEx.PutVoid());
    if (FAILED(result->hr)) return;
  }
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  result->hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(result->hr)) return;
  // Arguments go in reverse order.
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back((*it)->value);
  DISPPARAMS parameters = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()),
                           0};
  EXCEPINFO exception = {};
  UINT argumentError = 0;
  VariantClear(&result->value);
  if (objectEx) {
    result->hr = objectEx->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result->value,
                                    &exception, caller);
  } else {
    result->hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result->value,
                                &exception, &argumentError);
  }
  if (result->hr == DISP_E_EXCEPTION) {
    result->hr = exception.scode;
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
}

inline void Call(IDispatch* object, const wchar_t* name, const std::vector<const Arg*>& args, CallResult* result) {
  CallThrough(Through::kInvoke, object, name, args, nullptr, result);
}

// A fresh key HKCU\Software\ZYRTest\<unique> (the current user's keys are
// the same in every registry view), deleted with its tree afterwards.
class ScratchUserKey {
 public:
  ScratchUserKey() : path_(L"Software\\ZYRTest\\" + ZyrTest::UniqueName(L"WebObjects")) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (key != nullptr) RegCloseKey(key);
  }
  ~ScratchUserKey() { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  ScratchUserKey(const ScratchUserKey&) = delete;
  ScratchUserKey& operator=(const ScratchUserKey&) = delete;

  const std::wstring& Path() const { return path_; }
  // The key text of the page: "HKEY_CURRENT_USER\<path>[\sub]".
  std::wstring Text(const std::wstring& sub = L"") const {
    return L"HKEY_CURRENT_USER\\" + path_ + (sub.empty() ? L"" : L"\\" + sub);
  }

 private:
  std::wstring path_;
};

inline bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The raw value: type and bytes; false when it is not there.
inline bool ReadRaw(const std::wstring& path, const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  data->assign(bytes, 0);
  return RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type,
                      bytes ? data->data() : nullptr, &bytes) == ERROR_SUCCESS;
}

// Runs a test host program that creates class index (0 root, 1 registry,
// 2 file, 3 system) and returns its exit code (or why it did not start).
inline DWORD RunHost(bool signedCopy, int index) {
  const std::wstring program = HostProgram(signedCopy);
  std::wstring commandLine = L"\"" + program + L"\" " + std::to_wstring(index);
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return static_cast<DWORD>(HRESULT_FROM_WIN32(GetLastError()));
  }
  CloseHandle(process.hThread);
  DWORD code = 0xFFFFFFFE;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace WebObjectsTest
