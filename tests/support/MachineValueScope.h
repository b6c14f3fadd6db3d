/*
 * Saves one registry value when constructed and writes it back when destroyed, so a test can
 * change it in between with SetText or Delete. The key path, name and view are the same for all of
 * these steps. Reading opens the key as it is, while each change goes through Create, which makes
 * a missing key.
 */
#pragma once
// A value under HKLM (by default in the 64-bit view, where the framework
// reads its settings) changed by one test and put back, or deleted again,
// afterwards.

#include <windows.h>

#include <string>
#include <vector>

#include "system/UniqueHandle.h"

namespace ZyrTest {

class MachineValueScope {
 public:
  MachineValueScope(const std::wstring& keyPath, const std::wstring& name, REGSAM view = KEY_WOW64_64KEY)
      : keyPath_(keyPath), name_(name), view_(view) {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_READ | view_, key.Put()) != 0) return;
    DWORD bytes = 0;
    // Without a buffer this query gives only the type and the size. When the key or value is
    // missing, existed_ stays false and the destructor deletes the value instead of restoring it.
    if (RegQueryValueExW(key.Get(), name_.c_str(), nullptr, &type_, nullptr, &bytes) != 0) return;
    saved_.resize(bytes);
    existed_ = RegQueryValueExW(key.Get(), name_.c_str(), nullptr, &type_, saved_.data(), &bytes) == 0;
  }
  ~MachineValueScope() {
    Halden::UniqueRegKey key;
    if (Create(&key) != 0) return;
    if (existed_) {
      RegSetValueExW(key.Get(), name_.c_str(), 0, type_, saved_.data(), static_cast<DWORD>(saved_.size()));
    } else {
      RegDeleteValueW(key.Get(), name_.c_str());
    }
  }
  // A copy would restore the value a second time, at the end of its own life.
  MachineValueScope(const MachineValueScope&) = delete;
  MachineValueScope& operator=(const MachineValueScope&) = delete;

  bool SetText(const std::wstring& text) const {
    Halden::UniqueRegKey key;
    // The size includes the terminating null that REG_SZ data carries: "abc" is stored as 8 bytes.
    return Create(&key) == 0 &&
           RegSetValueExW(key.Get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == 0;
  }
  void Delete() const {
    Halden::UniqueRegKey key;
    if (Create(&key) == 0) RegDeleteValueW(key.Get(), name_.c_str());
  }
  // The stored bytes; empty when the value cannot be read.
  std::vector<BYTE> Read() const {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_READ | view_, key.Put()) != 0) return {};
    DWORD bytes = 0;
    if (RegQueryValueExW(key.Get(), name_.c_str(), nullptr, nullptr, nullptr, &bytes) != 0) return {};
    std::vector<BYTE> data(bytes);
    if (RegQueryValueExW(key.Get(), name_.c_str(), nullptr, nullptr, data.data(), &bytes) != 0) return {};
    // The second query sets bytes to the count really read, which is smaller if the value shrank
    // in between.
    data.resize(bytes);
    return data;
  }

 private:
  LONG Create(Halden::UniqueRegKey* key) const {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_,
                           nullptr, key->Put(), nullptr);
  }

  std::wstring keyPath_;
  std::wstring name_;
  REGSAM view_;
  bool existed_ = false;
  // Kept with the bytes so that the restored value has its old type, not the REG_SZ of SetText.
  DWORD type_ = REG_NONE;
  std::vector<BYTE> saved_;
};

}  // namespace ZyrTest
