#include "PageSite.h"

#include <docobj.h>
#include <exdisp.h>
#include <mshtml.h>
#include <shlguid.h>

#include <string>

#include "com/ComPtr.h"
#include "com/UniqueBstr.h"
#include "log/Log.h"
#include "PageAddress.h"
#include "WebUiConstants.h"

namespace {

// The browser at the site: the site itself, or the browser that the site
// offers as a service. Only its typed location is read: a property fetched
// by name is what page script can redefine.
HRESULT BrowserAt(IUnknown* site, Zyr::ComPtr<IWebBrowser2>* browser) {
  if (SUCCEEDED(site->QueryInterface(__uuidof(IWebBrowser2), browser->PutVoid())) && *browser) return S_OK;
  Zyr::ComPtr<IServiceProvider> provider;
  HRESULT hr = site->QueryInterface(IID_IServiceProvider, provider.PutVoid());
  if (FAILED(hr) || !provider) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = provider->QueryService(SID_SWebBrowserApp, __uuidof(IWebBrowser2), browser->PutVoid());
  if (FAILED(hr) || !*browser) return FAILED(hr) ? hr : E_NOINTERFACE;
  return S_OK;
}

HRESULT TopLevelAddress(IUnknown* site, std::wstring* address) {
  Zyr::ComPtr<IWebBrowser2> browser;
  HRESULT hr = BrowserAt(site, &browser);
  if (FAILED(hr)) return hr;
  Zyr::UniqueBstr location;
  hr = browser->get_LocationURL(location.Put());
  if (FAILED(hr)) return hr;
  *address = location.ToString();
  return S_OK;
}

// The document whose script makes the call: the script host's container
// document, as the caller's service provider offers it.
HRESULT CallingDocumentAddress(IServiceProvider* caller, std::wstring* address) {
  Zyr::ComPtr<IHTMLDocument2> document;
  HRESULT hr = caller->QueryService(SID_SContainerDispatch, __uuidof(IHTMLDocument2), document.PutVoid());
  if (FAILED(hr) || !document) return FAILED(hr) ? hr : E_NOINTERFACE;
  Zyr::UniqueBstr url;
  hr = document->get_URL(url.Put());
  if (FAILED(hr)) return hr;
  *address = url.ToString();
  return S_OK;
}

// S_OK for an address of the start page's site; otherwise logs why and
// gives E_ACCESSDENIED. The address may carry the page's query: only the
// verdict is logged.
HRESULT Verdict(HRESULT read, const std::wstring& address, const wchar_t* unreadableFormat,
                const wchar_t* otherPage) {
  if (FAILED(read)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, unreadableFormat, read);
    return E_ACCESSDENIED;
  }
  if (!IsStartPageAddress(address)) {
    ZYR_LOG(LOG_LEVEL_ERROR, otherPage);
    return E_ACCESSDENIED;
  }
  return S_OK;
}

}  // namespace

CPageSite::~CPageSite() {
  if (site_ != nullptr) site_->Release();
}

void CPageSite::Set(IUnknown* site) {
  if (site != nullptr) site->AddRef();
  IUnknown* old = nullptr;
  {
    CCriticalSectionGrabber grab(&lock_);
    old = site_;
    site_ = site;
  }
  // Outside the lock: the old site's last release may run its own code.
  if (old != nullptr) old->Release();
}

HRESULT CPageSite::Get(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Zyr::ComPtr<IUnknown> site;
  {
    CCriticalSectionGrabber grab(&lock_);
    site = Zyr::ComPtr<IUnknown>(site_);
  }
  if (!site) return E_FAIL;
  return site->QueryInterface(iid, out);
}

HRESULT CPageSite::CheckCaller() {
  Zyr::ComPtr<IUnknown> site;
  {
    CCriticalSectionGrabber grab(&lock_);
    site = Zyr::ComPtr<IUnknown>(site_);
  }
  if (!site) {
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kCallWithoutPage);
    return E_ACCESSDENIED;
  }
  std::wstring address;
  const HRESULT read = TopLevelAddress(site.Get(), &address);
  return Verdict(read, address, WebUi::kPageAddressUnreadableFormat, WebUi::kCallFromOtherPage);
}

HRESULT CPageSite::CheckCallingDocument(IServiceProvider* caller) {
  if (caller == nullptr) return E_ACCESSDENIED;
  std::wstring address;
  const HRESULT read = CallingDocumentAddress(caller, &address);
  return Verdict(read, address, WebUi::kCallingDocumentUnreadableFormat, WebUi::kCallFromOtherDocument);
}
