#pragma once
// The Windows Firewall's state through its firewall manager object
// ("HNetCfg.FwMgr"). The object is released with this one, which must go
// before the thread leaves COM.

#include <netfw.h>

#include "com/ComPtr.h"
#include "com/UniqueBstr.h"
#include "WindowsFirewallSource.h"

namespace ZyrThird {

class CWindowsFirewallManager : public IWindowsFirewallSource {
 public:
  CWindowsFirewallManager() = default;
  CWindowsFirewallManager(const CWindowsFirewallManager&) = delete;
  CWindowsFirewallManager& operator=(const CWindowsFirewallManager&) = delete;

  HRESULT Open() override;
  HRESULT GetFirewallEnabled(VARIANT_BOOL* enabled) override;

 private:
  Zyr::ComPtr<INetFwMgr> manager_;
};

}  // namespace ZyrThird
