#pragma once
// CSystemEnclosure: the first instance of WMI's Win32_SystemEnclosure on root\CIMV2; the query
// runs when the object is made. Use it inside a COM apartment, on one thread.

#include "HelperConstants.h"
#include "probes/WmiWrapper.h"

class CSystemEnclosure : public CWmiWrapper {
 public:
  CSystemEnclosure() : CWmiWrapper(Helper::kWmiClassSystemEnclosure) {
    if (!initialized()) InitializeWMI();
  }
};
