/*
 * Reads the Windows Firewall's on/off state through COM, on a thread that has already entered COM.
 * Open must succeed first, since GetFirewallEnabled walks from the stored manager to the local
 * policy and its current profile.
 */
#include "WindowsFirewallManager.h"

#include <ole2.h>

#include "ThirdPartyConstants.h"

namespace ZyrThird {

HRESULT CWindowsFirewallManager::Open() {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(kFirewallManagerProgId, &clsid);
  if (FAILED(hr)) return hr;
  Zyr::ComPtr<INetFwMgr> manager;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(INetFwMgr), reinterpret_cast<void**>(manager.Put()));
  if (FAILED(hr)) return hr;
  hr = OleRun(manager.Get());
  if (FAILED(hr)) return hr;
  // Stored only once the object runs, so after a failed first Open the query returns E_POINTER.
  manager_ = std::move(manager);
  return S_OK;
}

HRESULT CWindowsFirewallManager::GetFirewallEnabled(VARIANT_BOOL* enabled) {
  if (!manager_) return E_POINTER;
  Zyr::ComPtr<INetFwPolicy> policy;
  HRESULT hr = manager_.Get()->get_LocalPolicy(policy.Put());
  if (FAILED(hr)) return hr;
  if (!policy) return E_POINTER;
  Zyr::ComPtr<INetFwProfile> profile;
  hr = policy.Get()->get_CurrentProfile(profile.Put());
  if (FAILED(hr)) return hr;
  if (!profile) return E_POINTER;
  return profile.Get()->get_FirewallEnabled(enabled);
}

}  // namespace ZyrThird
