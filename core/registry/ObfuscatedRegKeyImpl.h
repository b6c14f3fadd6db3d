#pragma once
// Halden::CObfuscatedRegKeyImpl: the key implementation behind
// CObfuscatedRegKey. It replaces only the two primitives QueryValue and
// SetValue; key handling and every typed operation are inherited.
//
// Payloads: REG_SZ as UTF-8 with its terminator, REG_MULTI_SZ as UTF-8
// strings each with its terminator plus one more zero byte, every other type
// (REG_EXPAND_SZ included) as the caller's bytes. Value names go through the
// narrow registry functions in the thread's ANSI code page; a name given as a
// string-resource identifier is taken from this module's string table.

#include "registry/RegKey.h"

namespace Halden {

class CObfuscatedRegKeyImpl : public internal::CRegKeyImpl {
 public:
  CObfuscatedRegKeyImpl() = default;
  ~CObfuscatedRegKeyImpl() override;

  // 87 when both bytes and type are missing, or data is given without bytes;
  // 13 when the stored value is not a valid container (or a multi-string
  // payload is malformed); 234 with the needed size when the buffer is small.
  LONG QueryValue(const wchar_t* valueName, DWORD* type, void* data, ULONG* bytes) override;
  // 87 when data is missing or bytes is 0.
  LONG SetValue(const wchar_t* valueName, DWORD type, const void* data, ULONG bytes) override;
};

}  // namespace Halden
