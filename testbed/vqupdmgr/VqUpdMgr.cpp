// Stand-in of the maker's update manager: a local COM server (started by
// COM with "-Embedding") whose class object answers the private factory
// interfaces and makes IVqUpdateMgrCore objects. Each process serves one
// client (REGCLS_SINGLEUSE) and ends when that client's objects are
// released, so that a later activation never meets a process on its way out.
// What it is asked and how it answers: UpdateStandIn.h.

#include <windows.h>
#include <objbase.h>

#include <string>

#include "InstallUpdateConstants.h"
#include "UpdateStandIn.h"
#include "VqUpdateManager.h"
#include "com/ComApartment.h"
#include "com/ComRegistration.h"
#include "config/VekRegistry.h"
#include "HelperConstants.h"

namespace {

// A process in which no object is made (its client was refused the factory
// interface it asked for) ends after this long.
constexpr DWORD kUnusedLimitMs = 5000;
constexpr DWORD kHelperWaitMs = 60000;
constexpr wchar_t kPostInstallArguments[] = L"/VekIntegrate:zyrvekpostinstall";

HANDLE g_firstObjectMade = nullptr;
HANDLE g_lastObjectGone = nullptr;
volatile LONG g_liveObjects = 0;

std::wstring HresultText(HRESULT hr) {
  wchar_t text[16] = {};
  wsprintfW(text, L"0x%08X", static_cast<unsigned>(hr));
  return text;
}

HRESULT MarkSuiteInstalled(const std::wstring& displayName) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Vek::kUninstallKeyPath, 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(key, Vek::kValueDisplayName, 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName.c_str()),
                            static_cast<DWORD>((displayName.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  return HRESULT_FROM_WIN32(status);
}

// Exit code of the helper, or an HRESULT when it did not run.
HRESULT RunPostInstallHelper(const std::wstring& helper) {
  std::wstring commandLine = L"\"" + helper + L"\" " + kPostInstallArguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(helper.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  CloseHandle(process.hThread);
  DWORD exitCode = STILL_ACTIVE;
  if (WaitForSingleObject(process.hProcess, kHelperWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return static_cast<HRESULT>(exitCode);
}

HRESULT SetPostInstallEvent() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Helper::EVENT_ZYRVEK_POSTINSTALL);
  if (event == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  const HRESULT hr = SetEvent(event) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  CloseHandle(event);
  return hr;
}

class CUpdateManager final : public IVqUpdateMgrCore {
 public:
  CUpdateManager() {
    InterlockedIncrement(&g_liveObjects);
    SetEvent(g_firstObjectMade);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IVqUpdateMgrCore)) return E_NOINTERFACE;
    *out = static_cast<IVqUpdateMgrCore*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) {
      delete this;
      if (InterlockedDecrement(&g_liveObjects) == 0) SetEvent(g_lastObjectGone);
    }
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE CheckUpdate(LONG manual, BSTR packageClassText) override {
    UpdateStandIn::Record({UpdateStandIn::kRecordCheckUpdate, std::to_wstring(manual), Text(packageClassText)});
    return static_cast<HRESULT>(UpdateStandIn::ReadNumber(UpdateStandIn::kValueCheckUpdateResult, S_OK));
  }

  HRESULT STDMETHODCALLTYPE Install(BSTR packageClassText, BSTR components) override {
    UpdateStandIn::Record({UpdateStandIn::kRecordInstall, Text(packageClassText), Text(components)});
    const HRESULT hr = static_cast<HRESULT>(UpdateStandIn::ReadNumber(UpdateStandIn::kValueInstallResult, S_OK));
    if (FAILED(hr)) return hr;
    // The suite counts as installed before the post-install signal goes out:
    // whoever waits for the signal checks it next.
    const std::wstring displayName = UpdateStandIn::ReadText(UpdateStandIn::kValueInstallMarksSuite);
    if (!displayName.empty()) {
      UpdateStandIn::Record({UpdateStandIn::kRecordPostInstall, L"MarkSuite", HresultText(MarkSuiteInstalled(displayName))});
    }
    const std::wstring helper = UpdateStandIn::ReadText(UpdateStandIn::kValueInstallRunsHelper);
    if (!helper.empty()) {
      UpdateStandIn::Record({UpdateStandIn::kRecordPostInstall, L"Helper", HresultText(RunPostInstallHelper(helper))});
    }
    if (UpdateStandIn::ReadNumber(UpdateStandIn::kValueInstallSetsEvent, 0) == 1) {
      UpdateStandIn::Record({UpdateStandIn::kRecordPostInstall, L"Event", HresultText(SetPostInstallEvent())});
    }
    return hr;
  }

 private:
  ~CUpdateManager() = default;
  static std::wstring Text(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

  volatile LONG references_ = 1;
};

// Lives for the whole process; COM's references do not own it.
class CManagerClassObject final : public IVqUpdClassFactory, public IVqUpdClassFactoryOld {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    const DWORD offers = UpdateStandIn::ReadNumber(
        UpdateStandIn::kValueFactories, UpdateStandIn::kOffersFactory | UpdateStandIn::kOffersOlderFactory);
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IVqUpdClassFactory*>(this);
      return S_OK;
    }
    if (IsEqualIID(iid, IID_IVqUpdClassFactory) && (offers & UpdateStandIn::kOffersFactory) != 0) {
      *out = static_cast<IVqUpdClassFactory*>(this);
    } else if (IsEqualIID(iid, IID_IVqUpdClassFactoryOld) && (offers & UpdateStandIn::kOffersOlderFactory) != 0) {
      *out = static_cast<IVqUpdClassFactoryOld*>(this);
    } else {
      return E_NOINTERFACE;
    }
    UpdateStandIn::Record({UpdateStandIn::kRecordClassObject, Zyr::ComRegistration::GuidText(iid)});
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CUpdateManager* manager = new CUpdateManager();
    const HRESULT hr = manager->QueryInterface(iid, out);
    manager->Release();
    return hr;
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  UpdateStandIn::Record({UpdateStandIn::kRecordManagerStart, commandLine});
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  if (FAILED(com.Result())) return 1;
  g_firstObjectMade = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_lastObjectGone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_firstObjectMade == nullptr || g_lastObjectGone == nullptr) return 1;

  static CManagerClassObject classObject;
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(Zyr::Updater::CLSID_VqUpdateManager, static_cast<IVqUpdClassFactory*>(&classObject),
                                   CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie))) {
    return 1;
  }
  // A client's objects live as long as it needs them.
  if (WaitForSingleObject(g_firstObjectMade, kUnusedLimitMs) == WAIT_OBJECT_0) {
    WaitForSingleObject(g_lastObjectGone, INFINITE);
  }
  CoRevokeClassObject(cookie);
  return 0;
}
