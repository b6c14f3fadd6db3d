/*
 * Decides whether another vendor's product is present by refreshing a CVqWMIProductInfo for one
 * product type and judging only the name it yields. A failed refresh or an empty name counts as no
 * product.
 */
#include "WMIProductDetection.h"

#include <string>

#include "ThirdPartyLog.h"

namespace ZyrThird {

bool WMIProductDetection::isThirdPartyProductInstalled(int type) {
  CVqWMIProductInfo info(sources_);
  if (info.Refresh(type) != 0) {
    THIRD_LOG(LOG_LEVEL_ERROR, L"WMI Detection - FAILED");
    return false;
  }
  const std::wstring& name = info.GetName();
  if (name.empty()) {
    THIRD_LOG(LOG_LEVEL_ERROR, L"Unable to get product deteced via WMI. OR no 3rd party product installed");
    return false;
  }
  // The name goes into the line one byte per character.
  std::string narrowName;
  for (wchar_t c : name) narrowName.push_back(static_cast<char>(c));
  THIRD_LOG(LOG_LEVEL_NORMAL, L"WMI Detection returned:", narrowName);
  // The state plays no part, so a disabled product of another vendor counts too. The comparison is
  // exact and case-sensitive.
  return name != kWindowsDefenderName && name != kWindowsFirewallName;
}

bool DetectThirdPartyProduct(const ProductSources& sources) {
  WMIProductDetection detection(sources);
  if (detection.isThirdPartyProductInstalled(kProductTypeAntiVirus)) return true;
  return detection.isThirdPartyProductInstalled(kProductTypeFirewall);
}

}  // namespace ZyrThird
