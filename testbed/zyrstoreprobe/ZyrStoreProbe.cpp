// Store test probe: uses the store whose DBPath and DataStore lie under a
// scratch registry root, with a store mutex of the test's own.
//
//   zyrstoreprobe <root key path under HKLM> <mutex name> get <key> <expected value>
//       exit 0 when the parameter holds the value, 1 when it holds another,
//       else the accessor's result
//   zyrstoreprobe <root> <mutex> set <key> <value>        exit: the accessor's result
//   zyrstoreprobe <root> <mutex> loop <key> <milliseconds>
//       sets the parameter to 1, 2, 3, ... until the time is up; exit 0, or
//       the first failing result
//   zyrstoreprobe <root> <mutex> keys <prefix> <count>
//       sets the parameters <prefix>0 ... <prefix><count-1>; exit 0, or the
//       first failing result
//   zyrstoreprobe <root> <mutex> acked <key> <mapping> <slot> <event> <milliseconds>
//       like loop, and after each acknowledged set writes its number into the
//       32-bit slot of that index in the named file mapping; sets the named
//       event after the first one (for a test that kills it while it saves)
//   zyrstoreprobe - - dump
//       the machine's own store (the framework's keys, the store mutex):
//       prints "oobestate", "completedtime", "eulastate" and every value of
//       the parameter map as name=value lines; exit: the first failing read
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "system/UniqueHandle.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "store/ZyrJsonFormat.h"
#include "store/StoreConstants.h"
#include "store/ZyrPersistenceData.h"

namespace {

int Get(const std::wstring& key, const std::wstring& expected) {
  std::wstring value;
  const int result = CZyrPersistenceData().GetStoreValue(key, value);
  if (result != 0) return result;
  return value == expected ? 0 : 1;
}

int Loop(const std::wstring& key, DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (unsigned long long i = 1; GetTickCount64() < end; ++i) {
    const int result = CZyrPersistenceData().SetStoreValue(key, std::to_wstring(i));
    if (result != 0) {
      fwprintf(stderr, L"set %ls=%llu failed: %d\n", key.c_str(), i, result);
      return result;
    }
  }
  return 0;
}

int Keys(const std::wstring& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    const int result = CZyrPersistenceData().SetStoreValue(prefix + std::to_wstring(i), std::to_wstring(i));
    if (result != 0) {
      fwprintf(stderr, L"set %ls%d failed: %d\n", prefix.c_str(), i, result);
      return result;
    }
  }
  return 0;
}

int Acked(const std::wstring& key, const std::wstring& mappingName, int slot, const std::wstring& eventName,
          DWORD milliseconds) {
  Halden::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_WRITE, FALSE, mappingName.c_str()));
  Halden::UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str()));
  if (!mapping || !event || slot < 0) return 2;
  void* view = MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG) * (slot + 1));
  if (view == nullptr) return 2;
  volatile LONG* acknowledged = static_cast<volatile LONG*>(view) + slot;
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (LONG i = 1; GetTickCount64() < end; ++i) {
    const int result = CZyrPersistenceData().SetStoreValue(key, std::to_wstring(i));
    if (result != 0) {
      fwprintf(stderr, L"set %ls=%ld failed: %d\n", key.c_str(), static_cast<long>(i), result);
      UnmapViewOfFile(view);
      return result;
    }
    InterlockedExchange(acknowledged, i);
    if (i == 1) SetEvent(event.Get());
  }
  UnmapViewOfFile(view);
  return 0;
}

int Dump() {
  CZyrPersistenceData store;
  int oobeState = 0;
  int eulaState = 0;
  std::wstring completed;
  StoreRecord values;
  const int oobe = store.GetOobeState(oobeState);
  const int eula = store.GetEulaState(eulaState);
  if (store.GetOobeParameter(Zyr::kStoreKeyCompletedTime, completed) != 0) completed.clear();
  const int parameters = store.GetStoreValues(values);
  if (oobe == 0) wprintf(L"oobestate=%d\n", oobeState);
  if (!completed.empty()) wprintf(L"completedtime=%ls\n", completed.c_str());
  if (eula == 0) wprintf(L"eulastate=%d\n", eulaState);
  for (const auto& value : values) wprintf(L"%ls=%ls\n", value.first.c_str(), value.second.c_str());
  return oobe != 0 ? oobe : eula != 0 ? eula : parameters;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"-" && std::wstring(argv[2]) == L"-" &&
      std::wstring(argv[3]) == L"dump") {
    return Dump();
  }
  if (argc < 5) {
    fwprintf(stderr, L"usage: zyrstoreprobe <root> <mutex> get|set|loop|keys|acked ...\n");
    return 87;
  }
  Halden::UniqueRegKey root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, argv[1], 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, root.Put()) != ERROR_SUCCESS) {
    fwprintf(stderr, L"cannot open HKLM\\%ls\n", argv[1]);
    return 2;
  }
  CZyrJsonFormat::Options options;
  HKEY rootKey = root.Get();
  options.settings = [rootKey] {
    auto reg = std::make_shared<CYXReg>();
    reg->SetRoot(rootKey);
    return std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(reg));
  };
  options.mutexName = argv[2];
  CZyrJsonFormat::SetProcessOptions(options);

  const std::wstring command = argv[3];
  if (command == L"get" && argc == 6) return Get(argv[4], argv[5]);
  if (command == L"set" && argc == 6) return CZyrPersistenceData().SetStoreValue(argv[4], argv[5]);
  if (command == L"loop" && argc == 6) return Loop(argv[4], static_cast<DWORD>(_wtoi(argv[5])));
  if (command == L"keys" && argc == 6) return Keys(argv[4], _wtoi(argv[5]));
  if (command == L"acked" && argc == 9) {
    return Acked(argv[4], argv[5], _wtoi(argv[6]), argv[7], static_cast<DWORD>(_wtoi(argv[8])));
  }
  fwprintf(stderr, L"unknown command\n");
  return 87;
}
