#include "com/CreateInstanceSecure.h"

#include <string>

#include "trust/CheckFileSignature.h"
#include "com/ComPtr.h"
#include "com/ComRegistration.h"
#include "system/LibraryLoading.h"
#include "com/ModulePathFromAddress.h"
#include "trust/SignerChecks.h"
#include "system/UniqueHandle.h"
#include "com/VqClassFactory.h"
#include "com/ComConstants.h"

namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID clsid, REFIID iid, void** out);

HRESULT LastErrorResult() {
  const DWORD error = ::GetLastError();
  return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_INTERNAL_ERROR);
}

// Loads the server file at path only when it passes the trust check. The
// file is held without write or delete sharing from the check until the
// loader has mapped it, so the file that is checked is the file that runs.
HRESULT LoadTrustedServer(const std::wstring& path, HMODULE* module) {
  // A relative path would name whatever file the search finds: never trusted.
  if (!IsFullyQualifiedPath(path.c_str())) return E_ACCESSDENIED;
  Halden::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorResult();
  if (CheckFileSignature(path.c_str(), file.Get()) != 0) return E_ACCESSDENIED;
  *module = Halden::LoadLibraryByFullPath(path.c_str());
  if (*module == nullptr) return LastErrorResult();
  return S_OK;
}

// The first entry of the object's function table, read so that an
// unreadable table yields no address instead of an access violation.
const void* FirstTableEntry(IUnknown* object) {
  if (object == nullptr) return nullptr;
  const void* const* table = nullptr;
  const void* entry = nullptr;
  SIZE_T read = 0;
  if (!::ReadProcessMemory(::GetCurrentProcess(), object, &table, sizeof(table), &read) || read != sizeof(table)) {
    return nullptr;
  }
  if (!::ReadProcessMemory(::GetCurrentProcess(), table, &entry, sizeof(entry), &read) || read != sizeof(entry)) {
    return nullptr;
  }
  return entry;
}

}  // namespace

int IsModuleAtAddressTrusted(const void* address) {
  wchar_t path[Zyr::kModulePathChars] = {};
  if (GetModulePathFromAddress(address, path) != 0) return ERROR_INVALID_PARAMETER;
  return CheckFileSignature(path);
}

int IsClassObjectTrusted(IUnknown* classObject) { return IsModuleAtAddressTrusted(FirstTableEntry(classObject)); }

HRESULT CreateInstanceSecure(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out, bool secure) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!secure) return ::CoCreateInstance(clsid, outer, context, iid, out);

  // Only an in-process server's file can be checked before its code runs;
  // CoGetClassObject would load whatever file it resolves (also a per-user
  // registration) and run its DllMain before any check.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  std::wstring path;
  HRESULT hr = Zyr::ComRegistration::ReadInprocServerPath(clsid, Zyr::RegistrationScope::Machine, &path);
  if (FAILED(hr)) return hr;
  HMODULE module = nullptr;
  hr = LoadTrustedServer(path, &module);
  if (FAILED(hr)) return hr;

  const auto getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(::GetProcAddress(module, Zyr::kDllGetClassObjectExport));
  if (getClassObject == nullptr) return CO_E_ERRORINDLL;
  // Both interfaces share one function table, so either is used through
  // IVqClassFactory.
  Zyr::ComPtr<IVqClassFactory> factory;
  hr = getClassObject(clsid, Zyr::IID_IVqClassFactory, factory.PutVoid());
  if (FAILED(hr)) hr = getClassObject(clsid, Zyr::IID_IVqClassFactory_PreComponentization, factory.PutVoid());
  if (FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;

  // The class object may come from code outside the checked file.
  if (IsClassObjectTrusted(factory.Get()) != 0) return E_ACCESSDENIED;
  return factory->CreateInstance(iid, out);
}
