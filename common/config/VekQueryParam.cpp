/*
 * Stores the fixed query parameter under a given HKLM key, in the registry view the caller
 * chooses.
 */
#include "config/VekQueryParam.h"

#include "config/VekRegistry.h"
#include "system/UniqueHandle.h"

LONG WriteZyrQueryParam(const wchar_t* keyPath, REGSAM view) {
  Halden::UniqueRegKey key;
  LONG result = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE | view, nullptr, key.Put(), nullptr);
  if (result != ERROR_SUCCESS) return result;
  // The size counts the terminator, as REG_SZ data should: "1" takes two wide characters, 4 bytes.
  return ::RegSetValueExW(key.Get(), Vek::kValueZyr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Vek::kZyrQueryParamValue),
                          sizeof(Vek::kZyrQueryParamValue));
}
