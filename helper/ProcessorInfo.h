#pragma once
// CProcessorInfo: the first instance of WMI's Win32_Processor on root\CIMV2; the query
// runs when the object is made. Use it inside a COM apartment, on one thread.

#include "HelperConstants.h"
#include "probes/WmiWrapper.h"

class CProcessorInfo : public CWmiWrapper {
 public:
  CProcessorInfo() : CWmiWrapper(Helper::kWmiClassProcessor) {
    if (!initialized()) InitializeWMI();
  }
};
