#pragma once
// The product status functions and CVqWMIProductInfo, the refreshed state of
// one product type.

#include <windows.h>

#include <string>

#include "ProductRecord.h"
#include "SecurityCenterSource.h"
#include "WindowsFirewallSource.h"

namespace ZyrThird {

// Where the status functions look; both sources must outlive their users.
struct ProductSources {
  ISecurityCenterSource* securityCenter = nullptr;
  IWindowsFirewallSource* firewall = nullptr;
  // The root of the Pathwell product's keys.
  HKEY registryRoot = HKEY_LOCAL_MACHINE;
};

// The security center's products of one class: none (state 1), one, or
// several (state 5).
void GetWMIStatus(ProductRecord* out, const wchar_t* className, const wchar_t* enabledProperty,
                  const wchar_t* upToDateProperty, ISecurityCenterSource& source);
// The Windows Firewall's own state.
void GetWinFWStatus(ProductRecord* out, IWindowsFirewallSource& source);
// The Pathwell product's presence in the registry under root.
void GetPathwellStatus(ProductRecord* out, HKEY root = HKEY_LOCAL_MACHINE);

class CVqWMIProductInfo {
 public:
  explicit CVqWMIProductInfo(const ProductSources& sources) : sources_(sources) {}

  // 0, or 87 for a type other than 1, 2 and 4.
  int Refresh(int type);

  int GetType() const { return type_; }
  const std::wstring& GetName() const { return name_; }
  const std::wstring& GetCompany() const { return company_; }
  int GetState() const { return state_; }

 private:
  ProductSources sources_;
  int type_ = 0;
  std::wstring name_;
  std::wstring company_;
  int state_ = STAT_UNKNOWN;
};

}  // namespace ZyrThird
