#pragma once
// CVideoControllerInfo: the first instance of WMI's Win32_VideoController on root\CIMV2; the query
// runs when the object is made. Use it inside a COM apartment, on one thread.

#include "HelperConstants.h"
#include "probes/WmiWrapper.h"

class CVideoControllerInfo : public CWmiWrapper {
 public:
  CVideoControllerInfo() : CWmiWrapper(Helper::kWmiClassVideoController) {
    if (!initialized()) InitializeWMI();
  }
};
