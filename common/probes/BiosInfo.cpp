/*
 * Reads the BIOS serial number through the WMI base class; a failed read or non-text value yields
 * an empty string.
 */
#include "probes/BiosInfo.h"

#include "com/UniqueVariant.h"
#include "probes/ProbeConstants.h"

CBiosInfo::CBiosInfo() : CWmiWrapper(Zyr::kWmiClassBios) {
  if (!initialized()) InitializeWMI();
}

std::wstring CBiosInfo::GetSerialNumber() {
  Zyr::UniqueBstr name(Zyr::kWmiPropertySerialNumber);
  Zyr::UniqueVariant value;
  if (!name || !GetWmiProperty(name.Get(), value.Put())) return std::wstring();
  if (value.Type() != VT_BSTR || V_BSTR(value.Get()) == nullptr) return std::wstring();
  // The BSTR's stored length sets the copy's size, so an embedded null does not cut it.
  return std::wstring(V_BSTR(value.Get()), SysStringLen(V_BSTR(value.Get())));
}
