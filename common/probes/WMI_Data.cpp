#include "probes/WMI_Data.h"

#include <new>

#include "sync/CSLock.h"
#include "probes/ProbeConstants.h"

namespace {

// The connection shared by the multithreaded apartment.
struct SharedConnection {
  CCSLock lock;
  std::wstring nameSpace;
  Zyr::ComPtr<IWbemLocator> locator;
  Zyr::ComPtr<IWbemServices> services;
  int users = 0;
};

// Never destroyed: at process exit COM may already be gone, and releasing a
// proxy then (or from a DLL's static destructor) is not safe. The last
// CWMI_Data releases the connection itself.
SharedConnection& Shared() {
  static SharedConnection* shared = new SharedConnection;
  return *shared;
}

// True on a thread of the multithreaded apartment (also one that is in it
// only implicitly), false on a single-threaded apartment's thread.
bool InMultithreadedApartment() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (hr == RPC_E_CHANGED_MODE) return false;
  if (SUCCEEDED(hr)) CoUninitialize();
  return true;
}

// Creates the locator and connects twice with the caller's credentials; each
// connection gets the proxy blanket (NTLM, no authorisation service, call
// level, impersonate) or is released. The first connection that remains is
// kept, the other released.
HRESULT Connect(BSTR nameSpace, Zyr::ComPtr<IWbemLocator>& locator, Zyr::ComPtr<IWbemServices>& services) {
  try {
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  locator.PutVoid());
    if (FAILED(hr)) {
      locator.Reset();
      return hr;
    }
    Zyr::ComPtr<IWbemServices> kept;
    for (int attempt = 0; attempt < 2; ++attempt) {
      Zyr::ComPtr<IWbemServices> candidate;
      hr = locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, candidate.Put());
      if (FAILED(hr)) continue;
      hr = CoSetProxyBlanket(candidate.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
      if (FAILED(hr)) continue;
      if (!kept) kept = candidate;
    }
    if (!kept) {
      locator.Reset();
      return FAILED(hr) ? hr : E_FAIL;
    }
    services = kept;
    return S_OK;
  } catch (const std::exception&) {
    services.Reset();
    locator.Reset();
    return E_FAIL;
  }
}

}  // namespace

CWMI_Data::CWMI_Data(const std::wstring& nameSpace) : nameSpace_(nameSpace) {
  if (!nameSpace_) {
    connectResult_ = E_OUTOFMEMORY;
    return;
  }
  if (!InMultithreadedApartment()) {
    connectResult_ = Connect(nameSpace_.Get(), ownLocator_, services_);
    return;
  }
  SharedConnection& shared = Shared();
  CCriticalSectionGrabber grab(&shared.lock);
  if (shared.services && shared.nameSpace == nameSpace) {
    services_ = shared.services;
    ++shared.users;
    shared_ = true;
    connectResult_ = S_OK;
    return;
  }
  if (shared.services) {
    // Another namespace holds the shared connection: this one is private.
    connectResult_ = Connect(nameSpace_.Get(), ownLocator_, services_);
    return;
  }
  connectResult_ = Connect(nameSpace_.Get(), shared.locator, shared.services);
  if (FAILED(connectResult_)) return;
  shared.nameSpace = nameSpace;
  shared.users = 1;
  services_ = shared.services;
  shared_ = true;
}

CWMI_Data::~CWMI_Data() {
  classes_.clear();
  services_.Reset();
  ownLocator_.Reset();
  if (!shared_) return;
  SharedConnection& shared = Shared();
  CCriticalSectionGrabber grab(&shared.lock);
  if (--shared.users > 0) return;
  shared.services.Reset();
  shared.locator.Reset();
  shared.nameSpace.clear();
}

std::shared_ptr<CWMI_Class> CWMI_Data::GetClass(const std::wstring& className, const std::wstring& condition) {
  auto cached = classes_.find(className);
  if (cached != classes_.end() && cached->second && cached->second->IsValid()) return cached->second;
  if (!services_) return nullptr;

  std::wstring query = std::wstring(Zyr::kWmiQueryPrefix) + className;
  if (!condition.empty()) query += L" " + condition;
  Zyr::UniqueBstr language(Zyr::kWmiQueryLanguage);
  Zyr::UniqueBstr queryText(query);
  if (!language || !queryText) return nullptr;
  Zyr::ComPtr<IEnumWbemClassObject> enumerator;
  const HRESULT hr = services_->ExecQuery(language.Get(), queryText.Get(),
                                          WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                                          enumerator.Put());
  if (FAILED(hr) || !enumerator) return nullptr;
  auto result = std::make_shared<CWMI_Class>(std::move(enumerator));
  classes_[className] = result;
  return result;
}
