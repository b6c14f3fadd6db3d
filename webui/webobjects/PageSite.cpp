#include "PageSite.h"

#include <docobj.h>
#include <oleauto.h>
#include <servprov.h>

#include <string>

#include "com/ComPtr.h"
#include "log/Log.h"
#include "PageAddress.h"
#include "WebUiConstants.h"

namespace {

// The address of the document at the site: its container's document, asked
// for its "URL" property as page script reads it.
HRESULT DocumentAddress(IUnknown* site, std::wstring* address) {
  Zyr::ComPtr<IServiceProvider> provider;
  HRESULT hr = site->QueryInterface(IID_IServiceProvider, provider.PutVoid());
  if (FAILED(hr) || !provider) return FAILED(hr) ? hr : E_NOINTERFACE;
  Zyr::ComPtr<IDispatch> document;
  hr = provider->QueryService(SID_SContainerDispatch, IID_IDispatch, document.PutVoid());
  if (FAILED(hr) || !document) return FAILED(hr) ? hr : E_NOINTERFACE;
  LPOLESTR name = const_cast<LPOLESTR>(WebUi::kDocumentAddressProperty);
  DISPID id = DISPID_UNKNOWN;
  hr = document->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  hr = document->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (value.vt != VT_BSTR || value.bstrVal == nullptr) {
    VariantClear(&value);
    return E_UNEXPECTED;
  }
  // By its length: a zero inside the text is part of what is compared.
  address->assign(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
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
  const HRESULT hr = DocumentAddress(site.Get(), &address);
  if (FAILED(hr)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, WebUi::kPageAddressUnreadableFormat, hr);
    return E_ACCESSDENIED;
  }
  if (!IsStartPageAddress(address)) {
    // The address may carry the page's query: only its verdict is logged.
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kCallFromOtherPage);
    return E_ACCESSDENIED;
  }
  return S_OK;
}
