#pragma once
// Halden::CObfuscatedRegKey: a registry key object whose values are stored
// scrambled. Every value is a REG_BINARY VQRG container that stands for a
// value of its real type; the typed operations of CRegKey (QueryDWORDValue,
// SetStringValue, ...) work on such values unchanged. A value stored in the
// clear under a name read through this object gives 13, so it counts as absent.
//
//   Halden::CObfuscatedRegKey key;
//   if (key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tarsel\\Logging", KEY_READ | KEY_WOW64_32KEY) == 0 &&
//       key.QueryDWORDValue(L"Logging Mechanism", &mechanism) == 0) { ... }

#include "registry/RegKey.h"

namespace Halden {

class CObfuscatedRegKey : public CRegKey {
 public:
  CObfuscatedRegKey();
  ~CObfuscatedRegKey() override;
};

}  // namespace Halden
