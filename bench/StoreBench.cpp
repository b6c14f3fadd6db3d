// Store benchmark: the cost of the store's load, of one parameter write (load,
// change, save) and of one parameter read, for a store with 100 task records
// and 100 parameters, next to the raw cost of reading, writing and
// AES-encrypting and -decrypting the same number of bytes, measured in the
// same run.
//
// The store lives under a scratch registry root (HKLM\SOFTWARE\ZYRBench\...)
// and in a scratch folder, both removed at the end; it uses the machine key
// container, whose exchange pair it keeps.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/UniqueHandle.h"
#include "config/YXReg.h"
#include "store/YxCryptKeyGenerate.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"
#include "tasks/TaskConstants.h"
#include "store/ZyrJsonFormat.h"
#include "store/ZyrPersistenceData.h"

namespace {

constexpr int kTasks = 100;
constexpr int kParameters = 100;
constexpr int kRuns = 200;

double TicksPerMicrosecond() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(frequency.QuadPart) / 1e6;
}

// Median time of one call, in microseconds.
double Measure(const std::function<bool()>& operation) {
  static const double ticksPerMicrosecond = TicksPerMicrosecond();
  std::vector<double> samples;
  samples.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceCounter(&start);
    const bool ok = operation();
    QueryPerformanceCounter(&end);
    if (!ok) return -1;
    samples.push_back(static_cast<double>(end.QuadPart - start.QuadPart) / ticksPerMicrosecond);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

bool WriteRaw(const std::wstring& path, const std::vector<BYTE>& bytes, bool flush) {
  Halden::UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size() && (!flush || FlushFileBuffers(file.Get()));
}

bool ReadRaw(const std::wstring& path, std::vector<BYTE>& bytes) {
  Halden::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD read = 0;
  return file && ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
         read == bytes.size();
}

class Scratch {
 public:
  Scratch() {
    const std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount());
    leaf_ = unique;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kParentPath) + L"\\" + leaf_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                    root_.Put(), nullptr);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"zyrbench_" + unique;
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  ~Scratch() {
    WIN32_FIND_DATAW data;
    Halden::UniqueFindHandle find(FindFirstFileW((folder_ + L"\\*").c_str(), &data));
    if (find) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder_ + L"\\" + data.cFileName).c_str());
      } while (FindNextFileW(find.Get(), &data));
    }
    RemoveDirectoryW(folder_.c_str());
    root_.Reset();
    Halden::UniqueRegKey parent;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kParentPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, parent.Put()) ==
        ERROR_SUCCESS) {
      RegDeleteTreeW(parent.Get(), leaf_.c_str());
      parent.Reset();
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kParentPath, KEY_WOW64_64KEY, 0);  // only when empty
    }
  }
  bool Ready() const { return root_.IsValid(); }
  HKEY Root() const { return root_.Get(); }
  const std::wstring& Folder() const { return folder_; }

 private:
  static constexpr const wchar_t* kParentPath = L"SOFTWARE\\ZYRBench";
  std::wstring leaf_;
  std::wstring folder_;
  Halden::UniqueRegKey root_;
};

}  // namespace

int wmain() {
  Scratch scratch;
  if (!scratch.Ready()) {
    fwprintf(stderr, L"cannot make the scratch registry root\n");
    return 1;
  }
  {
    Halden::UniqueRegKey core;
    RegCreateKeyExW(scratch.Root(), Zyr::kCoreKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                    core.Put(), nullptr);
    const std::wstring& folder = scratch.Folder();
    RegSetValueExW(core.Get(), Zyr::kValueDBPath, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  const int keyResult = CreateDatabaseKey(scratch.Root());
  if (keyResult != 0) {
    fwprintf(stderr, L"cannot make the store key: %d\n", keyResult);
    return 1;
  }
  CZyrJsonFormat::Options options;
  HKEY root = scratch.Root();
  options.settings = [root] {
    auto reg = std::make_shared<CYXReg>();
    reg->SetRoot(root);
    return std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(reg));
  };
  options.mutexName = L"Global\\zyrbench_" + std::to_wstring(GetCurrentProcessId());
  CZyrJsonFormat::SetProcessOptions(options);

  // The store: 100 task records and 100 parameters.
  {
    CZyrJsonFormat store(options);
    for (int i = 0; i < kTasks; ++i) {
      const std::wstring name = L"Task" + std::to_wstring(i);
      store.AddTask(name, {{Zyr::kTaskValueName, name},
                           {Zyr::kTaskValuePath, L"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrCommonBuild.exe"},
                           {Zyr::kTaskValueParam, L"/context=4"},
                           {Zyr::kTaskValueType, L"3"},
                           {Zyr::kTaskValueIntervalInSec, L"14400"},
                           {Zyr::kTaskValueSettings, L"0"}});
    }
    for (int i = 0; i < kParameters; ++i) store.SetEntParameter(L"parameter" + std::to_wstring(i), std::to_wstring(i));
    if (store.SaveData() != 0) {
      fwprintf(stderr, L"cannot save the store\n");
      return 1;
    }
  }
  const std::wstring storePath = scratch.Folder() + L"\\" + Zyr::kStoreFileName;
  WIN32_FILE_ATTRIBUTE_DATA attributes = {};
  GetFileAttributesExW(storePath.c_str(), GetFileExInfoStandard, &attributes);
  const DWORD bytes = attributes.nFileSizeLow;

  // The store's operations.
  CZyrJsonFormat loader(options);
  const double load = Measure([&] { return loader.LoadData() == 0; });
  int counter = 0;
  const double write = Measure(
      [&] { return CZyrPersistenceData().SetStoreValue(L"parameter50", std::to_wstring(++counter)) == 0; });
  std::wstring value;
  const double read = Measure([&] { return CZyrPersistenceData().GetStoreValue(L"parameter7", value) == 0; });

  // The raw costs for the same number of bytes.
  const std::wstring rawPath = scratch.Folder() + L"\\raw.dat";
  std::vector<BYTE> buffer(bytes, 0x5A);
  const double rawWrite = Measure([&] { return WriteRaw(rawPath, buffer, false); });
  // The store flushes its new file before it replaces the old one.
  const double rawWriteFlushed = Measure([&] { return WriteRaw(rawPath, buffer, true); });
  const double rawRead = Measure([&] { return ReadRaw(rawPath, buffer); });
  Halden::UniqueCryptProv provider;
  Halden::UniqueCryptKey key;
  if (!CryptAcquireContextW(provider.Put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptGenKey(provider.Get(), CALG_AES_256, 0, key.Put())) {
    fwprintf(stderr, L"cannot make an AES key\n");
    return 1;
  }
  const DWORD plainBytes = bytes - 16;  // the store's cipher is its plain text plus padding
  std::vector<BYTE> work(bytes + 16);
  std::vector<BYTE> cipher;
  const double rawEncrypt = Measure([&] {
    std::fill(work.begin(), work.begin() + plainBytes, 0x5A);
    DWORD length = plainBytes;
    const bool ok = CryptEncrypt(key.Get(), 0, TRUE, 0, work.data(), &length, static_cast<DWORD>(work.size()));
    cipher.assign(work.begin(), work.begin() + length);
    return ok;
  });
  const double rawDecrypt = Measure([&] {
    std::copy(cipher.begin(), cipher.end(), work.begin());
    DWORD length = static_cast<DWORD>(cipher.size());
    return CryptDecrypt(key.Get(), 0, TRUE, 0, work.data(), &length) != FALSE;
  });
  const double all[] = {load, write, read, rawWrite, rawWriteFlushed, rawRead, rawEncrypt, rawDecrypt};
  if (std::any_of(std::begin(all), std::end(all), [](double value) { return value < 0; })) {
    fwprintf(stderr, L"an operation failed\n");
    return 1;
  }

  // What each store operation does with the file, in raw operations.
  const double loadRaw = rawRead + rawDecrypt;
  const double readRaw = rawRead + rawDecrypt;
  const double writeRaw = rawRead + rawDecrypt + rawEncrypt + rawWrite;
  wprintf(L"store: %d task records, %d parameters, file %lu bytes; median of %d runs, microseconds\n", kTasks,
          kParameters, bytes, kRuns);
  wprintf(L"raw: read %.1f, write %.1f (flushed %.1f), AES encrypt %.1f, AES decrypt %.1f\n", rawRead, rawWrite,
          rawWriteFlushed, rawEncrypt, rawDecrypt);
  wprintf(L"%-28ls %10ls %10ls %8ls\n", L"operation", L"store", L"raw", L"ratio");
  wprintf(L"%-28ls %10.1f %10.1f %8.2f\n", L"load", load, loadRaw, load / loadRaw);
  wprintf(L"%-28ls %10.1f %10.1f %8.2f\n", L"write (load, change, save)", write, writeRaw, write / writeRaw);
  wprintf(L"%-28ls %10.1f %10.1f %8.2f\n", L"read", read, readRaw, read / readRaw);
  wprintf(L"raw for load and read: read + decrypt; for write: read + decrypt + encrypt + write\n");
  return 0;
}
