#pragma once
// Fixtures of the suite integration tests: the built ZyrVekIntegrate.dll
// loaded by its full path as the jobs program loads it, the suite's registry
// places (32-bit view) cleared for a test and restored afterwards, and the
// suite's updater stand-in installed where the library looks for it.

#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "system/LibraryLoading.h"
#include "registry/ProtectedRegValue.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"

namespace SuiteTest {

constexpr REGSAM kSuiteView = KEY_WOW64_32KEY;

using ResultOutFn = int(__stdcall*)(int*);
using ResultFn = int(__stdcall*)();

inline std::wstring LibraryPath() {
  return ZyrTest::BuildDir() + L"\\suite_integration\\vekintegrate\\ZyrVekIntegrate.dll";
}

// The library, loaded for the life of the object.
class Library {
 public:
  Library() : module_(Halden::LoadLibraryByFullPath(LibraryPath().c_str())) {}
  bool Loaded() const { return static_cast<bool>(module_); }
  template <typename Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(GetProcAddress(module_.Get(), name));
  }

 private:
  Halden::UniqueModule module_;
};

inline bool KeyExists(const std::wstring& path, REGSAM view = kSuiteView) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

struct StoredValue {
  LONG result = ERROR_FILE_NOT_FOUND;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// The value as the wide registry functions see it.
inline StoredValue ReadValue(const std::wstring& path, const std::wstring& name, REGSAM view = kSuiteView) {
  StoredValue value;
  HKEY key = nullptr;
  value.result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key);
  if (value.result != ERROR_SUCCESS) return value;
  DWORD bytes = 0;
  value.result = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &bytes);
  if (value.result == ERROR_SUCCESS) {
    value.data.resize(bytes);
    value.result = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &bytes);
    value.data.resize(bytes);
  }
  RegCloseKey(key);
  return value;
}

inline LONG SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const void* data, DWORD bytes,
                     REGSAM view = kSuiteView) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                                &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return result;
}

inline LONG SetDword(const std::wstring& path, const std::wstring& name, DWORD value) {
  return SetValue(path, name, REG_DWORD, &value, sizeof(value));
}

inline LONG SetText(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  return SetValue(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Text in the VQRG container form the suite's scheduler keeps its task in.
inline LONG SetContainerText(const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  return WriteProtectedRegValue(path.c_str(), name.c_str(), REG_SZ, text.c_str(),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), 1);
}

// Every suite value the library reads or writes starts absent; afterwards
// the values are as they were and the keys on their paths that did not
// exist before are gone. The query parameter is written in both views.
class Places {
 public:
  Places() {
    for (const Place& place : kPlaces) {
      Saved saved;
      saved.place = place;
      saved.value = ReadValue(place.key, place.name, place.view);
      saved.created = Missing(place.key, place.view);
      saved_.push_back(saved);
      DeleteValue(place.key, place.name, place.view);
    }
  }
  ~Places() {
    for (const Saved& saved : saved_) {
      DeleteValue(saved.place.key, saved.place.name, saved.place.view);
      if (saved.value.result == ERROR_SUCCESS) {
        SetValue(saved.place.key, saved.place.name, saved.value.type, saved.value.data.data(),
                 static_cast<DWORD>(saved.value.data.size()), saved.place.view);
      }
    }
    // Created keys go deepest first, one at a time: a key that another test
    // has meanwhile put a subkey under (SOFTWARE\Tarsel\Logging, say) stays.
    for (const REGSAM view : {kSuiteView, static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
      std::vector<std::wstring> created;
      for (const Saved& saved : saved_) {
        if (saved.place.view == view) created.insert(created.end(), saved.created.begin(), saved.created.end());
      }
      std::sort(created.begin(), created.end(), [](const std::wstring& a, const std::wstring& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
      });
      created.erase(std::unique(created.begin(), created.end()), created.end());
      for (const std::wstring& path : created) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
    }
  }
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;

 private:
  struct Place {
    const wchar_t* key;
    const wchar_t* name;
    REGSAM view;
  };
  struct Saved {
    Place place;
    StoredValue value;
    std::vector<std::wstring> created;
  };
  static constexpr Place kPlaces[] = {
      {Vek::kAutoDownloadProgressKeyPath, Vek::kValueAutoDownloadComplete, kSuiteView},
      {Vek::kAutoDownloadProgressKeyPath, Vek::kValueTrialCount, kSuiteView},
      {Vek::kAutoDownloadOverrideKeyPath, Vek::kValueMaxRetry, kSuiteView},
      {Vek::kAutoDownloadSettingsKeyPath, Vek::kValueMaxRetry, kSuiteView},
      {Vek::kAutoDownloadTaskKeyPath, Vek::kValueTaskParams, kSuiteView},
      {Vek::kQueryParamsKeyPath, Vek::kValueZyr, kSuiteView},
      {Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr, kSuiteView},
      {Vek::kQueryParamsKeyPath, Vek::kValueZyr, KEY_WOW64_64KEY},
      {Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr, KEY_WOW64_64KEY},
      {Vek::kOemKeyPath, Vek::kValueOobeDone, kSuiteView},
      {Vek::kAllyhubOemKeyPath, Vek::kValueOobeDone, kSuiteView},
      {Vek::kOemInfoKeyPath, Vek::kValueJEula, kSuiteView},
      {Vek::kAllyhubOemInfoKeyPath, Vek::kValueJEula, kSuiteView},
  };

  // The keys on the path that do not exist yet.
  static std::vector<std::wstring> Missing(const std::wstring& path, REGSAM view) {
    std::vector<std::wstring> missing;
    std::wstring existing = path;
    while (!existing.empty() && !KeyExists(existing, view)) {
      missing.push_back(existing);
      const size_t slash = existing.find_last_of(L'\\');
      existing = slash == std::wstring::npos ? std::wstring() : existing.substr(0, slash);
    }
    return missing;
  }

  static void DeleteValue(const std::wstring& path, const std::wstring& name, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
  }

  std::vector<Saved> saved_;
};

// A suite key that every account may read but nobody may write to, for the
// life of the object; its former access list comes back afterwards.
class ReadOnlyKey {
 public:
  explicit ReadOnlyKey(const std::wstring& path) {
    result_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                              READ_CONTROL | WRITE_DAC | kSuiteView, nullptr, key_.Put(), nullptr);
    if (result_ != ERROR_SUCCESS) return;
    DWORD bytes = 0;
    RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, nullptr, &bytes);
    former_.resize(bytes);
    result_ = RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, former_.data(), &bytes);
    if (result_ != ERROR_SUCCESS) return;
    // Read, delete and change the access list: enough to put it back and to
    // remove the key, not to create it with full access or set a value.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x70019;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
      result_ = static_cast<LONG>(GetLastError());
      return;
    }
    result_ = RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
  }
  ~ReadOnlyKey() {
    if (key_ && !former_.empty()) RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, former_.data());
  }
  LONG Result() const { return result_; }

 private:
  Halden::UniqueRegKey key_;
  std::vector<BYTE> former_;
  LONG result_ = ERROR_INVALID_HANDLE;
};

inline std::wstring ProgramFilesFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder))) return L"";
  return folder;
}

// The suite's updater stand-in, "VqUpdate.exe" in "TarselOnline\Agent"
// under the Program Files folder, with its settings file; removed again with
// the folders this object created.
class UpdaterStandIn {
 public:
  UpdaterStandIn(bool signedCopy, const std::string& config) {
    const std::wstring root = ProgramFilesFolder();
    for (const wchar_t* part : {L"\\TarselOnline", L"\\TarselOnline\\Agent"}) {
      const std::wstring folder = root + part;
      if (CreateDirectoryW(folder.c_str(), nullptr)) created_.insert(created_.begin(), folder);
    }
    folder_ = root + L"\\TarselOnline\\Agent";
    const std::wstring source =
        ZyrTest::BuildDir() + (signedCopy ? L"\\testbed\\vqupdate\\vqupdate.exe" : L"\\testbed\\vqupdate\\vqupdate_unsigned.exe");
    DeleteFileW(RecordPath().c_str());
    installed_ = CopyFileW(source.c_str(), ProgramPath().c_str(), FALSE) != FALSE &&
                 ZyrTest::WriteFileBytes(folder_ + L"\\vqupdate.cfg", config);
  }
  ~UpdaterStandIn() {
    for (const wchar_t* name : {L"\\VqUpdate.exe", L"\\vqupdate.cfg", L"\\vqupdate.record", L"\\vqupdate.record.part"}) {
      DeleteFileW((folder_ + name).c_str());
    }
    for (const std::wstring& folder : created_) RemoveDirectoryW(folder.c_str());
  }
  UpdaterStandIn(const UpdaterStandIn&) = delete;
  UpdaterStandIn& operator=(const UpdaterStandIn&) = delete;

  bool Installed() const { return installed_; }
  std::wstring ProgramPath() const { return folder_ + L"\\VqUpdate.exe"; }
  std::wstring RecordPath() const { return folder_ + L"\\vqupdate.record"; }
  bool Started() const { return GetFileAttributesW(RecordPath().c_str()) != INVALID_FILE_ATTRIBUTES; }
  // The command line it was started with ("" when it did not run).
  std::wstring CommandLine() const { return RecordField(L"commandline"); }
  // Its process id (0 when it did not run).
  DWORD ProcessId() const { return static_cast<DWORD>(_wtoi(RecordField(L"process").c_str())); }

 private:
  // One "name=value" line of the record ("" when there is none).
  std::wstring RecordField(const std::wstring& name) const {
    std::string bytes;
    if (!ZyrTest::ReadFileBytes(RecordPath(), &bytes)) return L"";
    const std::wstring record(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    const std::wstring prefix = name + L"=";
    const size_t start = record.find(prefix);
    if (start == std::wstring::npos) return L"";
    const size_t end = record.find(L'\n', start);
    return record.substr(start + prefix.size(), end - start - prefix.size());
  }

  std::wstring folder_;
  std::vector<std::wstring> created_;
  bool installed_ = false;
};

}  // namespace SuiteTest
