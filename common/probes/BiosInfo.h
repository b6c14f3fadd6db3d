#pragma once
// CBiosInfo: the WMI class Win32_BIOS on the local root\CIMV2.

#include <string>

#include "probes/WmiWrapper.h"

class CBiosInfo : public CWmiWrapper {
 public:
  // Initialises itself (see CWmiWrapper::InitializeWMI).
  CBiosInfo();

  // The SerialNumber property when it is a non-empty text, else empty.
  virtual std::wstring GetSerialNumber();
};
