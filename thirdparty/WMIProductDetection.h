#pragma once
// Whether a product of one type counts as another vendor's product.

#include "WMISecurityStatus.h"

namespace ZyrThird {

class WMIProductDetection {
 public:
  explicit WMIProductDetection(const ProductSources& sources) : sources_(sources) {}

  // True when the product found for the type is anything but the Windows
  // components "Windows Defender" and "Windows Firewall".
  bool isThirdPartyProductInstalled(int type);

 private:
  ProductSources sources_;
};

// The anti-virus products first; the firewall products only when no
// anti-virus product counts.
bool DetectThirdPartyProduct(const ProductSources& sources);

}  // namespace ZyrThird
