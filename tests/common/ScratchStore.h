/*
 * The constructor fills the scratch key and then installs process-wide options that lead back to
 * it, so code that uses the process options works on this test's data. Tests then read or damage
 * the registry values and the store file through the accessors, which go to the registry and disk
 * directly. The destructor puts default-constructed options back, not the previous ones, so the
 * lifetimes of two instances must not overlap.
 */
#pragma once
// A store of its own for one test: a scratch registry root whose
// SOFTWARE\Ombrix Security\ZYR\CORE holds DBPath (a temporary folder) and
// DataStore, a store mutex name of its own, and the process's store options
// pointed at them. The key container is the machine's one.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/YXReg.h"
#include "store/YxCryptKeyGenerate.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"
#include "store/ZyrJsonFormat.h"
#include "store/ZyrPersistenceData.h"

namespace ZyrTest {

inline CZyrJsonFormat::Options StoreOptionsAt(HKEY root, const std::wstring& mutexName, DWORD waitMs) {
  CZyrJsonFormat::Options options;
  // The lambda copies the handle value, not ownership, and builds a new settings chain on each
  // call. The root key must therefore stay open as long as these options can be used.
  options.settings = [root] {
    auto reg = std::make_shared<CYXReg>();
    reg->SetRoot(root);
    return std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(reg));
  };
  options.mutexName = mutexName;
  options.mutexWaitMs = waitMs;
  return options;
}

class ScratchStore {
 public:
  enum class Key { kMake, kNone };

  explicit ScratchStore(Key key = Key::kMake, DWORD mutexWaitMs = 10000)
      : mutexName_(UniqueName(L"Global\\zyrstore")), mutexWaitMs_(mutexWaitMs) {
    SetCoreText(Zyr::kValueDBPath, folder_.Path());
    // DBPath is already written at this point. With kNone no key is made and keyResult_ keeps its
    // initial -1.
    if (key == Key::kMake) keyResult_ = CreateDatabaseKey(root_.Get());
    CZyrPersistenceData::ReleaseStore();
    CZyrJsonFormat::SetProcessOptions(Options());
  }
  // The body runs before the members are destroyed, so the process options stop naming root_ while
  // its handle is still open.
  ~ScratchStore() {
    CZyrPersistenceData::ReleaseStore();
    CZyrJsonFormat::SetProcessOptions(CZyrJsonFormat::Options());
  }
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  int KeyResult() const { return keyResult_; }
  HKEY Root() const { return root_.Get(); }
  const std::wstring& RootPath() const { return root_.Path(); }
  const std::wstring& MutexName() const { return mutexName_; }
  const std::wstring& Folder() const { return folder_.Path(); }
  std::wstring StorePath() const { return folder_.File(Zyr::kStoreFileName); }
  CZyrJsonFormat::Options Options() const { return StoreOptionsAt(root_.Get(), mutexName_, mutexWaitMs_); }

  LONG SetCoreText(const std::wstring& name, const std::wstring& text) const {
    // The size is in bytes and includes the terminating null: "ab" gives (2 + 1) * 2 = 6.
    return SetCoreValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  LONG SetCoreValue(const std::wstring& name, DWORD type, const void* data, DWORD bytes) const {
    HKEY key = nullptr;
    // Creates the core key when it is absent, whereas DeleteCoreValue only opens it and returns
    // the error.
    LONG result = RegCreateKeyExW(root_.Get(), Zyr::kCoreKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    result = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
    return result;
  }
  LONG DeleteCoreValue(const std::wstring& name) const {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(root_.Get(), Zyr::kCoreKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
    if (result != ERROR_SUCCESS) return result;
    result = RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
    return result;
  }
  // The bytes of DataStore; empty when it is missing.
  std::vector<BYTE> KeyBlob() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_.Get(), Zyr::kCoreKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return {};
    std::vector<BYTE> data(4096);
    DWORD bytes = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LONG result = RegQueryValueExW(key, Zyr::kValueDataStore, nullptr, &type, data.data(), &bytes);
    RegCloseKey(key);
    // A value that is not REG_BINARY, or is larger than the 4096-byte buffer, also comes back as
    // empty.
    if (result != ERROR_SUCCESS || type != REG_BINARY) return {};
    data.resize(bytes);
    return data;
  }
  // The store file's raw bytes; false when it cannot be read.
  bool FileBytes(std::string* bytes) const { return ReadFileBytes(StorePath(), bytes); }

 private:
  ScratchRegKey root_;
  TempFolder folder_;
  std::wstring mutexName_;
  DWORD mutexWaitMs_;
  int keyResult_ = -1;
};

}  // namespace ZyrTest
