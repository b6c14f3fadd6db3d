#pragma once
// Fixtures of the COM kit's tests: the test COM server that the build makes
// under <build>\testbed\comprobe (signed, unsigned in "none", signed by the
// foreign identity in "foreign"), private copies of it, its load record, its
// exports, and class registrations written without loading the file.

#include <windows.h>
#include <objbase.h>

#include <string>

#include "ComProbe.h"
#include "ComProbe_i.c"
#include "ComProbeLoadRecord.h"
#include "com/ComRegistration.h"
#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace ComProbeTest {

enum class Variant { Signed, Unsigned, Foreign };

inline std::wstring BuiltServer(Variant variant) {
  const std::wstring dir = ZyrTest::BuildDir() + L"\\testbed\\comprobe";
  switch (variant) {
    case Variant::Unsigned:
      return dir + L"\\none\\comprobe.dll";
    case Variant::Foreign:
      return dir + L"\\foreign\\comprobe.dll";
    default:
      return dir + L"\\comprobe.dll";
  }
}

// A copy under a unique file name: its own module in this process, and a
// path that only this test's records name.
inline std::wstring CopyServer(const ZyrTest::TempFolder& folder, Variant variant) {
  const std::wstring target = folder.File(ZyrTest::UniqueName(L"comprobe") + L".dll");
  return CopyFileW(BuiltServer(variant).c_str(), target.c_str(), FALSE) ? target : std::wstring();
}

// Whether any copy of the server at path has run its DllMain in this process.
inline bool WasLoaded(const std::wstring& path) {
  wchar_t record[32768] = {};
  const DWORD length = GetEnvironmentVariableW(kComProbeLoadRecordVariable, record, 32768);
  if (length == 0 || length >= 32768) return false;
  std::wstring text(record, length);
  std::wstring wanted = path + L";";
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  for (wchar_t& c : wanted) c = static_cast<wchar_t>(towlower(c));
  return text.find(wanted) != std::wstring::npos;
}

inline bool IsModuleLoaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

// The server's exports, from a copy loaded by full path.
class ServerExports {
 public:
  explicit ServerExports(const std::wstring& path) : module_(Halden::LoadLibraryByFullPath(path.c_str())) {
    if (!module_) return;
    getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module_.Get(), "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<NoArgumentFn>(GetProcAddress(module_.Get(), "DllCanUnloadNow"));
    registerServer = reinterpret_cast<NoArgumentFn>(GetProcAddress(module_.Get(), "DllRegisterServer"));
    unregisterServer = reinterpret_cast<NoArgumentFn>(GetProcAddress(module_.Get(), "DllUnregisterServer"));
    install = reinterpret_cast<InstallFn>(GetProcAddress(module_.Get(), "DllInstall"));
  }
  bool Loaded() const {
    return getClassObject != nullptr && canUnloadNow != nullptr && registerServer != nullptr &&
           unregisterServer != nullptr && install != nullptr;
  }
  // The module stays loaded: objects of it may outlive this fixture.
  ~ServerExports() { module_.Detach(); }

  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();
  using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
  GetClassObjectFn getClassObject = nullptr;
  NoArgumentFn canUnloadNow = nullptr;
  NoArgumentFn registerServer = nullptr;
  NoArgumentFn unregisterServer = nullptr;
  InstallFn install = nullptr;

 private:
  Halden::UniqueModule module_;
};

// The server's class table as it registers it.
inline Zyr::ComClassRegistration ProbeClass() {
  return {&CLSID_ComProbe, L"ComProbe Class", L"Both", L"ZyrTest.ComProbe.1", L"ZyrTest.ComProbe", true,
          &LIBID_ComProbeLib, L"1.0"};
}
inline Zyr::ComClassRegistration LegacyClass() {
  return {&CLSID_ComProbeLegacy, L"ComProbeLegacy Class", L"Both", nullptr, nullptr, false, &LIBID_ComProbeLib,
          L"1.0"};
}
inline Zyr::ComClassRegistration PlainClass() {
  return {&CLSID_ComProbePlain, L"ComProbePlain Class", L"Both", nullptr, nullptr, false, &LIBID_ComProbeLib,
          L"1.0"};
}

// Class keys naming serverPath (written, not loaded), removed again on
// destruction.
class ScopedClassKeys {
 public:
  ScopedClassKeys(const Zyr::ComClassRegistration& entry, const std::wstring& serverPath) : entry_(entry) {
    result = Zyr::ComRegistration::RegisterClassKeys(entry_, serverPath.c_str(), Zyr::RegistrationScope::Machine);
  }
  ~ScopedClassKeys() { Zyr::ComRegistration::UnregisterClassKeys(entry_, Zyr::RegistrationScope::Machine); }
  ScopedClassKeys(const ScopedClassKeys&) = delete;
  ScopedClassKeys& operator=(const ScopedClassKeys&) = delete;

  HRESULT result = E_FAIL;

 private:
  Zyr::ComClassRegistration entry_;
};

}  // namespace ComProbeTest
