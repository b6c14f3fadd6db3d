/*
 * Implements the callback object's creation, interface lookup and lifetime, followed by handlers
 * that only log their call and return S_OK. An object starts with one reference, owned by
 * CreateInstance, and deletes itself when Release brings the count to zero.
 */
#include "UpdateMgrNotifyImpl.h"

#include <new>

#include "log/Log.h"

HRESULT CUpdateMgrNotifyImpl::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  CUpdateMgrNotifyImpl* object = new (std::nothrow) CUpdateMgrNotifyImpl();
  if (object == nullptr) return E_OUTOFMEMORY;
  // QueryInterface adds the caller's reference and the Release below drops the creation reference:
  // the count goes 1, 2, 1 on success. For an unsupported interface it goes from 1 to 0, which
  // deletes the object.
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

HRESULT CUpdateMgrNotifyImpl::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IUnknown can be reached through either base class, but COM identity demands the same pointer
  // for each IUnknown request, so it is tied to the IUpdateMgrNotifyImpl side.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, IID_IUpdateMgrNotifyImpl)) {
    *out = static_cast<IUpdateMgrNotifyImpl*>(this);
  } else if (IsEqualIID(iid, IID_IVqUpdateClient)) {
    *out = static_cast<IVqUpdateClient*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CUpdateMgrNotifyImpl::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CUpdateMgrNotifyImpl::Release() {
  // The count is kept in a local because references_ no longer exists after the delete.
  const LONG count = InterlockedDecrement(&references_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CUpdateMgrNotifyImpl::Initialize(BSTR) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"CUpdateMgrNotifyImpl::Initialize - Called");
  return S_OK;
}

HRESULT CUpdateMgrNotifyImpl::PreUpdateHandler(BSTR) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"CUpdateMgrNotifyImpl::PreUpdateHandler - Called");
  return S_OK;
}

HRESULT CUpdateMgrNotifyImpl::PostUpdateHandler(BSTR) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"CUpdateMgrNotifyImpl::PostUpdateHandler - Called");
  return S_OK;
}

HRESULT CUpdateMgrNotifyImpl::EndUpdate(BSTR) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"CUpdateMgrNotifyImpl::EndUpdate - Called");
  return S_OK;
}

HRESULT CUpdateMgrNotifyImpl::PreInstallHandler(LONG) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"CUpdateMgrNotifyImpl::PreInstallHandler - Called");
  return S_OK;
}

HRESULT CUpdateMgrNotifyImpl::PostInstallHandler(LONG) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"CUpdateMgrNotifyImpl::PostInstallHandler - Called");
  return S_OK;
}
