/*
 * Composes language maps as XML, seals them and puts them where a test wants them, and plants
 * registry values that go away again with their object. Text runs from MapXml or DefaultOnlyMap
 * through SealedMap into WriteMap or ProgramFilesMap. RegistryValue and ProgramFilesMap act in
 * their constructors and clean up in their destructors. A test must therefore check Result or Ok
 * before it relies on them, and keep the object alive while the library is asked.
 */
#pragma once
// Language map fixtures: map files sealed by the library's own writer, and
// the suite's registry places and folders, set for one test and put back.

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LangMapFile.h"
#include "LocpickConstants.h"
#include "TestSupport.h"

namespace LocpickTest {

// The string serves as a byte container: it is built from a range, so zero bytes in the sealed
// data survive. A failed seal is recorded as a test failure, but the function still returns.
inline std::string SealedMap(const std::string& xml) {
  std::vector<BYTE> file;
  EXPECT_TRUE(Locpick::SealLangMapFile(xml.data(), xml.size(), &file));
  return std::string(file.begin(), file.end());
}

inline void WriteMap(const std::wstring& folder, const std::string& xml) {
  // The result is ignored because the folder may exist already; if it could not be made, the write
  // below fails. Only the last level of the path is created.
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(ZyrTest::WriteFileBytes(folder + L"\\" + Locpick::kLangMapFileName, SealedMap(xml)));
}

// A layout 2.0 map: each entry "lcid" -> mapped languages; defaults with
// their preferred mark.
struct Entry {
  LCID lcid;
  std::vector<LCID> mapped;
};
struct Default {
  LCID lcid;
  bool preferred;
};
// Entries and their mapped languages keep the order given, which matters because the first mapped
// language can decide the answer. With no entries and the default {1040, true}, the map holds the
// single default 1040 marked default="1".
inline std::string MapXml(const std::vector<Entry>& entries, const std::vector<Default>& defaults) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<packageinfo version=\"2.0\">"
                    "<packagedetails><languagemapping>";
  for (const Entry& entry : entries) {
    xml += "<langmap lcid=\"" + std::to_string(entry.lcid) + "\">";
    for (LCID mapped : entry.mapped) xml += "<tarsel lcid=\"" + std::to_string(mapped) + "\"/>";
    xml += "</langmap>";
  }
  xml += "<defaults>";
  for (const Default& item : defaults) {
    xml += "<tarsel lcid=\"" + std::to_string(item.lcid) + "\"" + (item.preferred ? " default=\"1\"" : "") + "/>";
  }
  xml += "</defaults></languagemapping></packagedetails></packageinfo>";
  return xml;
}

// A map that answers only with its default.
inline std::string DefaultOnlyMap(LCID lcid) { return MapXml({}, {{lcid, true}}); }

// One registry value in a view, set for the life of the object. Keys that
// did not exist before are removed again while they are empty.
class RegistryValue {
 public:
  RegistryValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
                DWORD bytes, REGSAM view)
      : root_(root), path_(path), name_(name), view_(view) {
    std::wstring existing = path;
    // Must run before the key is created, since creation makes all missing levels at once. It
    // climbs until a key exists and remembers the highest missing one: for A\B\C with only A
    // present, createdFrom_ ends as A\B.
    while (!existing.empty() && !KeyExists(existing)) {
      createdFrom_ = existing;
      const size_t slash = existing.find_last_of(L'\\');
      existing = slash == std::wstring::npos ? std::wstring() : existing.substr(0, slash);
    }
    HKEY key = nullptr;
    result_ = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
    if (result_ == ERROR_SUCCESS) {
      // An empty name stands for the key's default value, which the API takes as null.
      result_ = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, type, static_cast<const BYTE*>(data),
                               bytes);
      RegCloseKey(key);
    }
  }
  static RegistryValue Text(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text,
                            REGSAM view) {
    // The size is in bytes and includes the terminator: "sub" gives (3 + 1) * 2 = 8.
    return RegistryValue(root, path, name, REG_SZ, text.c_str(),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), view);
  }
  RegistryValue(RegistryValue&& other) noexcept
      : root_(other.root_), path_(other.path_), name_(other.name_), view_(other.view_),
        createdFrom_(other.createdFrom_), result_(other.result_) {
    // Disarms the source, whose destructor then returns at once, so the value is removed once and
    // not while the new owner still needs it.
    other.result_ = ERROR_INVALID_HANDLE;
  }
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;
  ~RegistryValue() {
    if (result_ != ERROR_SUCCESS) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path_.c_str(), 0, KEY_SET_VALUE | view_, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, name_.empty() ? nullptr : name_.c_str());
      RegCloseKey(key);
    }
    // Keys this object created go again, deepest first, but only while empty:
    // tests of other parts may meanwhile have put their own keys beside ours.
    std::wstring created = path_;
    // Stops above the highest key made here. With A\B\C and createdFrom_ A\B, it tries A\B\C, then
    // A\B, and ends at A, which is shorter. An empty createdFrom_ means the whole path existed
    // before.
    while (!createdFrom_.empty() && created.size() >= createdFrom_.size()) {
      if (!IsEmptyKey(created) || RegDeleteKeyExW(root_, created.c_str(), view_, 0) != ERROR_SUCCESS) break;
      const size_t slash = created.find_last_of(L'\\');
      if (slash == std::wstring::npos) break;
      created.resize(slash);
    }
  }
  LONG Result() const { return result_; }

 private:
  // Values have to be counted here because deleting a key is refused for subkeys but not for
  // values. A key that cannot be opened or queried counts as not empty and stays.
  bool IsEmptyKey(const std::wstring& path) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_READ | view_, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 1;
    DWORD values = 1;
    const LONG result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                         nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && subkeys == 0 && values == 0;
  }
  bool KeyExists(const std::wstring& path) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_READ | view_, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  HKEY root_;
  std::wstring path_;
  std::wstring name_;
  REGSAM view_;
  std::wstring createdFrom_;
  LONG result_ = ERROR_INVALID_HANDLE;
};

// The suite's folder under Program Files with a map in it, for one test.
class ProgramFilesMap {
 public:
  explicit ProgramFilesMap(const std::string& xml) {
    wchar_t programFiles[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) return;
    tarsel_ = std::wstring(programFiles) + L"\\Tarsel";
    yom_ = std::wstring(programFiles) + Vek::kDefaultSuiteSubFolder;
    // Creation reports false for a folder that is already there, so the flags mark just the
    // folders made here, and the destructor leaves the others alone.
    createdTarsel_ = CreateDirectoryW(tarsel_.c_str(), nullptr) != FALSE;
    createdYom_ = CreateDirectoryW(yom_.c_str(), nullptr) != FALSE;
    file_ = yom_ + L"\\" + Locpick::kLangMapFileName;
    ok_ = ZyrTest::WriteFileBytes(file_, SealedMap(xml));
  }
  ProgramFilesMap(const ProgramFilesMap&) = delete;
  ProgramFilesMap& operator=(const ProgramFilesMap&) = delete;
  ~ProgramFilesMap() {
    // Undoes the constructor in reverse order. A folder that still holds something else is kept,
    // since RemoveDirectoryW refuses folders that are not empty.
    if (!file_.empty()) DeleteFileW(file_.c_str());
    if (createdYom_) RemoveDirectoryW(yom_.c_str());
    if (createdTarsel_) RemoveDirectoryW(tarsel_.c_str());
  }
  bool Ok() const { return ok_; }

 private:
  std::wstring tarsel_;
  std::wstring yom_;
  std::wstring file_;
  bool createdTarsel_ = false;
  bool createdYom_ = false;
  bool ok_ = false;
};

}  // namespace LocpickTest
