#pragma once
// Where the Windows Firewall's own state comes from: the firewall manager
// object of the machine (CWindowsFirewallManager), or a test's answers.

#include <windows.h>
#include <oaidl.h>

namespace ZyrThird {

class IWindowsFirewallSource {
 public:
  virtual ~IWindowsFirewallSource() = default;
  // Creates and runs the firewall manager object.
  virtual HRESULT Open() = 0;
  // FirewallEnabled of the current profile of the local policy.
  virtual HRESULT GetFirewallEnabled(VARIANT_BOOL* enabled) = 0;
};

}  // namespace ZyrThird
