#pragma once
// Raw registry helpers for the common library's tests: they seed and inspect
// keys under a scratch key without going through the code under test.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/YXReg.h"

namespace ZyrTest {

inline LONG SeedValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
                      DWORD bytes, REGSAM view = KEY_WOW64_64KEY) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return result;
}

inline LONG SeedText(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text,
                     REGSAM view = KEY_WOW64_64KEY) {
  return SeedValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                   view);
}

inline LONG SeedDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value,
                      REGSAM view = KEY_WOW64_64KEY) {
  return SeedValue(root, path, name, REG_DWORD, &value, sizeof(value), view);
}

inline LONG SeedKey(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) RegCloseKey(key);
  return result;
}

// The stored type and bytes of a value; ERROR_FILE_NOT_FOUND when the key or
// value is missing in that view.
inline LONG PeekValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD* type,
                      std::vector<BYTE>* data, REGSAM view = KEY_WOW64_64KEY) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key);
  if (result != ERROR_SUCCESS) return result;
  DWORD bytes = 0;
  result = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &bytes);
  if (result == ERROR_SUCCESS) {
    data->assign(bytes, 0);
    result = RegQueryValueExW(key, name.c_str(), nullptr, type, data->data(), &bytes);
    data->resize(bytes);
  }
  RegCloseKey(key);
  return result;
}

inline bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A CYXReg whose root is the scratch key: the framework's key paths
// (SOFTWARE\Ombrix Security\ZYR\...) then lie under the scratch key.
inline std::shared_ptr<CYXReg> AccessorRootedAt(const ScratchRegKey& scratch) {
  auto reg = std::make_shared<CYXReg>();
  reg->SetRoot(scratch.Get());
  return reg;
}

}  // namespace ZyrTest
