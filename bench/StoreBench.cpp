// Store benchmark: the cost of the store's load, of one parameter write (load,
// change, save) and of one parameter read, for a store with 100 task records
// and 100 parameters, next to the raw cost of the same crash-safe work on the
// same number of bytes, measured in the same run: one read and an AES decrypt
// for a load or a read; for a write also an AES encrypt, a write of a new
// file, its flush and ReplaceFileW over the old file keeping a backup. What
// the store costs beyond that is its own overhead (locks, JSON, tables).
//
// Usage: storebench [rounds]   (default 5; each round measures every
// operation; the median of the rounds' ratios is printed last)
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
constexpr int kRuns = 100;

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

// What a crash-safe save does with the file: a new file beside it, written
// and flushed, then put in place with the old one kept as a backup.
bool WriteRawCrashSafe(const std::wstring& path, const std::vector<BYTE>& bytes) {
  const std::wstring temporary = path + L".new";
  {
    Halden::UniqueFile file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.Get())) {
      return false;
    }
  }
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
  }
  return ReplaceFileW(path.c_str(), temporary.c_str(), (path + L".bak").c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr) != FALSE;
}

bool ReadRaw(const std::wstring& path, std::vector<BYTE>& bytes) {
  Halden::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD read = 0;
  return file && ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
         read == bytes.size();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 && _wtoi(argv[1]) > 0 ? _wtoi(argv[1]) : 5;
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

  // The raw side: the same number of bytes, an AES key of the same kind.
  const std::wstring rawPath = scratch.Folder() + L"\\raw.dat";
  std::vector<BYTE> fileBytes(bytes, 0x5A);
  if (!WriteRawCrashSafe(rawPath, fileBytes)) {
    fwprintf(stderr, L"cannot make the raw file\n");
    return 1;
  }
  Halden::UniqueCryptProv provider;
  Halden::UniqueCryptKey key;
  if (!CryptAcquireContextW(provider.Put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptGenKey(provider.Get(), CALG_AES_256, 0, key.Put())) {
    fwprintf(stderr, L"cannot make an AES key\n");
    return 1;
  }
  const DWORD plainBytes = bytes - 16;  // the store's cipher is its plain text plus padding
  std::vector<BYTE> work(bytes + 16);
  DWORD cipherLength = plainBytes;
  std::fill(work.begin(), work.begin() + plainBytes, 0x5A);
  if (!CryptEncrypt(key.Get(), 0, TRUE, 0, work.data(), &cipherLength, static_cast<DWORD>(work.size()))) {
    fwprintf(stderr, L"cannot encrypt\n");
    return 1;
  }
  const std::vector<BYTE> cipher(work.begin(), work.begin() + cipherLength);
  auto readAndDecrypt = [&] {
    if (!ReadRaw(rawPath, fileBytes)) return false;
    std::copy(cipher.begin(), cipher.end(), work.begin());
    DWORD length = static_cast<DWORD>(cipher.size());
    return CryptDecrypt(key.Get(), 0, TRUE, 0, work.data(), &length) != FALSE;
  };
  auto rawWriteOnce = [&] {
    if (!readAndDecrypt()) return false;
    DWORD length = plainBytes;
    if (!CryptEncrypt(key.Get(), 0, TRUE, 0, work.data(), &length, static_cast<DWORD>(work.size()))) return false;
    std::copy(work.begin(), work.begin() + length, fileBytes.begin());
    return WriteRawCrashSafe(rawPath, fileBytes);
  };

  CZyrJsonFormat loader(options);
  int counter = 0;
  std::wstring value;
  std::vector<double> loadRatios;
  std::vector<double> writeRatios;
  std::vector<double> readRatios;
  wprintf(L"store: %d task records, %d parameters, file %lu bytes; each figure the median of %d calls, "
          L"microseconds\n",
          kTasks, kParameters, bytes, kRuns);
  wprintf(L"%-6ls %9ls %9ls %9ls %9ls %9ls %8ls %8ls %8ls\n", L"round", L"load", L"write", L"read", L"raw rd",
          L"raw wr", L"load x", L"write x", L"read x");
  for (int round = 0; round < rounds; ++round) {
    const double load = Measure([&] { return loader.LoadData() == 0; });
    const double write = Measure(
        [&] { return CZyrPersistenceData().SetStoreValue(L"parameter50", std::to_wstring(++counter)) == 0; });
    const double read = Measure([&] { return CZyrPersistenceData().GetStoreValue(L"parameter7", value) == 0; });
    const double rawLoad = Measure(readAndDecrypt);
    const double rawWrite = Measure(rawWriteOnce);
    if (load < 0 || write < 0 || read < 0 || rawLoad < 0 || rawWrite < 0) {
      fwprintf(stderr, L"an operation failed\n");
      return 1;
    }
    loadRatios.push_back(load / rawLoad);
    writeRatios.push_back(write / rawWrite);
    readRatios.push_back(read / rawLoad);
    wprintf(L"%-6d %9.1f %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f\n", round + 1, load, write, read, rawLoad,
            rawWrite, loadRatios.back(), writeRatios.back(), readRatios.back());
  }
  wprintf(L"raw for load and read: one read + AES decrypt; for write: that + AES encrypt + a new file written,\n"
          L"flushed and put in place by ReplaceFileW keeping a backup\n");
  wprintf(L"median ratio over %d rounds: load %.2f, write %.2f, read %.2f\n", rounds, Median(loadRatios),
          Median(writeRatios), Median(readRatios));
  return 0;
}
