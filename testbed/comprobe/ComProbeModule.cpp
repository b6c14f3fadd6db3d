// The exports of the test COM server and its record of being loaded.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <iterator>
#include <string>
#include <vector>

#include "com/ClassFactory.h"
#include "com/ComModule.h"
#include "ComProbe.h"
#include "ComProbeLoadRecord.h"
#include "ComProbeObject.h"
#include "com/ComServer.h"
#include "ProbeClassObject.h"

namespace {

// The flags combine to 1 | 2 = 3, so this class object answers IClassFactory and IVqClassFactory
// but refuses the older form with E_NOINTERFACE.
HRESULT GetStandardAndTrusted(REFIID iid, void** out) {
  return CProbeClassObject::Create(CProbeClassObject::kStandard | CProbeClassObject::kTrusted, iid, out);
}

// Only bit 4 is set, so a client asking for IClassFactory is refused; IUnknown and the older
// trusted interface are the ones that succeed.
HRESULT GetTrustedOlderOnly(REFIID iid, void** out) {
  return CProbeClassObject::Create(CProbeClassObject::kTrustedOlder, iid, out);
}

// Each entry pairs a class's registration data with the function that supplies its class object.
// The three differ in which creation interfaces a client can obtain, while the objects made are
// CComProbeObject in the first two cases as well as the last.
const Zyr::ComClassEntry kClasses[] = {
    {{&CLSID_ComProbe, L"ComProbe Class", L"Both", L"ZyrTest.ComProbe.1", L"ZyrTest.ComProbe", true,
      &LIBID_ComProbeLib, L"1.0"},
     &GetStandardAndTrusted},
    {{&CLSID_ComProbeLegacy, L"ComProbeLegacy Class", L"Both", nullptr, nullptr, false, &LIBID_ComProbeLib,
      L"1.0"},
     &GetTrustedOlderOnly},
    {{&CLSID_ComProbePlain, L"ComProbePlain Class", L"Both", nullptr, nullptr, false, &LIBID_ComProbeLib, L"1.0"},
     &Zyr::ClassFactory<CComProbeObject>::GetClassObject},
};

const Zyr::ComServer g_server(kClasses, std::size(kClasses), true);

void RecordLoad() {
  const std::wstring path = Zyr::ComModule::Instance().Path();
  // 32768 characters is the Windows limit for one environment variable, terminator included.
  std::vector<wchar_t> previous(32768);
  const DWORD length = GetEnvironmentVariableW(kComProbeLoadRecordVariable, previous.data(),
                                               static_cast<DWORD>(previous.size()));
  // The call returns 0 when the variable is absent and the needed size when the buffer is too
  // small; both start an empty record. Otherwise the new path goes after the old ones, as in
  // "C:\a.dll;D:\b.dll;".
  std::wstring record(previous.data(), length < previous.size() ? length : 0);
  record += path + L";";
  SetEnvironmentVariableW(kComProbeLoadRecordVariable, record.c_str());
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    RecordLoad();
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) { return g_server.GetClassObject(clsid, iid, out); }

STDAPI DllCanUnloadNow() { return g_server.CanUnloadNow(); }

STDAPI DllRegisterServer() { return g_server.RegisterServer(); }

STDAPI DllUnregisterServer() { return g_server.UnregisterServer(); }

extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
  return g_server.Install(install, commandLine);
}
