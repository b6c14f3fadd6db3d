/*
 * Helpers over the performance counter, the module path and HKLM. The typed setters go through
 * SetValue, which opens or creates the key on each call and returns 0 or the Win32 error of the
 * step that failed.
 */
#include "BenchSupport.h"

#include "system/UniqueHandle.h"

namespace ZyrBench {

double NowMs() {
  // Queried once, as the frequency is fixed while the system runs.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // For example, 25000000 ticks at 10000000 per second give 2500 ms.
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

LONG SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
  Halden::UniqueRegKey key;
  LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, key.Put(), nullptr);
  if (result != 0) return result;
  return RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG SetText(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  // The size of REG_SZ data is in bytes and includes the ending null: "0" takes (1 + 1) * 2 = 4.
  return SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SetDword(const std::wstring& path, const std::wstring& name, DWORD value) {
  return SetValue(path, name, REG_DWORD, &value, sizeof(value));
}

LONG SetQword(const std::wstring& path, const std::wstring& name, LONGLONG value) {
  return SetValue(path, name, REG_QWORD, &value, sizeof(value));
}

}  // namespace ZyrBench
