/*
 * Hands page script its child objects through one cache: a getter names a class and CLSID, and
 * GetChild checks the page, finds or makes the child and returns a counted reference. Children
 * share the root's page object, so a site set on the root serves them too.
 */
#include "CZyrWebObjects.h"

#include "CYXRegistry.h"
#include "CYXSystem.h"
#include "CZyrFileDisp.h"
#include "log/Log.h"
#include "VerifyHostProcessSignature.h"
#include "WebUiConstants.h"

CZyrWebObjects::CZyrWebObjects() = default;

CZyrWebObjects::~CZyrWebObjects() {
  // Drops only the cache's own reference: a child that script still holds lives on and keeps the
  // shared page alive.
  for (auto& entry : cache_) entry.second->Release();
}

HRESULT CZyrWebObjects::FinalConstruct() {
  SetLoggingNames(nullptr, WebUi::kLogGroupName, nullptr, nullptr, 0);
  ZYR_LOG(LOG_LEVEL_INFORMATION, WebUi::kRootFinalConstruct);
  if (VerifyHostProcessSignature() != 0) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, WebUi::kRootRefused);
    return E_ACCESSDENIED;
  }
  return S_OK;
}

template <typename Child>
HRESULT CZyrWebObjects::GetChild(REFCLSID clsid, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  // Held through creation, so that two threads asking at once cannot both make a child.
  CCriticalSectionGrabber grab(&cacheLock_);
  IDispatch* child = nullptr;
  for (const auto& entry : cache_) {
    if (IsEqualCLSID(entry.first, clsid)) child = entry.second;
  }
  if (child == nullptr) {
    try {
      if (FAILED(Child::CreateForPage(Page(), IID_IDispatch, reinterpret_cast<void**>(&child))) || child == nullptr) {
        return E_FAIL;
      }
      cache_.emplace_back(clsid, child);
    } catch (...) {
      // When growing the cache throws, the new child is not in it yet, so its creation reference
      // is dropped here.
      if (child != nullptr) child->Release();
      return E_FAIL;
    }
  }
  // The cache keeps the creation reference; this one goes to the caller with the VARIANT.
  child->AddRef();
  out->vt = VT_DISPATCH;
  out->pdispVal = child;
  return S_OK;
}

HRESULT CZyrWebObjects::GetRegistryObject(VARIANT* pvObject) {
  return GetChild<CYXRegistry>(CLSID_YXRegistry, pvObject);
}

HRESULT CZyrWebObjects::GetFileObject(VARIANT* pvObject) {
  return GetChild<CZyrFileDisp>(CLSID_ZYRFile, pvObject);
}

HRESULT CZyrWebObjects::GetSystemObject(VARIANT* pvObject) {
  return GetChild<CYXSystem>(CLSID_YXSystem, pvObject);
}
