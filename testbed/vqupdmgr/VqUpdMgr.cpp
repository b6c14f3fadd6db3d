// Stand-in of the maker's update manager: a local COM server (started by
// COM with "-Embedding") whose class object answers the private factory
// interfaces and makes IVqUpdateMgrCore objects. Each process serves one
// client (REGCLS_SINGLEUSE) and ends when that client's objects are
// released, so that a later activation never meets a process on its way out,
// or when the client process ends: COM on Windows drops a dead client's
// references after a while, Wine never does, and a release that Wine loses
// would otherwise keep this process (and whoever waits for it) forever.
// What it is asked and how it answers: UpdateStandIn.h.
//
// It ends outright (TerminateProcess), not through COM's clean-up and the
// ordinary process exit. Wine's ExitProcess first kills the process's other
// threads, at whatever instruction they are, and then goes on with the
// exit's clean-up in the exiting thread. A thread killed while it held the
// spin lock of ntdll's address-wait table (RtlWaitOnAddress, under every
// contended critical section) leaves that lock taken, and the exiting
// thread's next RtlWakeAddressSingle, on leaving a critical section in the
// clean-up, spins on it for ever: one thread at 100 % that nobody ends. Under
// QEMU's user emulation, where CI runs the 32-bit form, that is seen about
// once in a few hundred exits. TerminateProcess runs no more code in the
// process once its other threads are told to end. Nothing is lost: every
// record line is written and its file closed at once.
//
// Started by COM with "/Agent" on its command line (the agent's
// LocalServer32 entry), it serves the update agent instead, out of process,
// with the same lifetime rules.
//
//   VqUpdMgr.exe /RegServer   registers this program as the manager's local
//                             server (in the registry view of its own
//                             bitness) and the proxy/stub library beside it,
//                             for a run outside the tests' fixtures

#include <windows.h>
#include <objbase.h>
#include <rpcdcep.h>

#include <cwchar>
#include <string>

#include "InstallUpdateConstants.h"
#include "UpdateAgentObject.h"
#include "UpdateStandIn.h"
#include "VqUpdateManager.h"
#include "com/ComApartment.h"
#include "com/ComRegistration.h"
#include "config/VekRegistry.h"
#include "plugin/ZyrPlugin.h"
#include "sync/SyncConstants.h"

namespace {

// A process in which no object is made (its client was refused the factory
// interface it asked for) ends after this long.
constexpr DWORD kUnusedLimitMs = 5000;
constexpr DWORD kHelperWaitMs = 60000;
constexpr wchar_t kPostInstallArguments[] = L"/VekIntegrate:zyrvekpostinstall";

HANDLE g_firstObjectMade = nullptr;
HANDLE g_lastObjectGone = nullptr;
HANDLE g_client = nullptr;  // the client's process, once its first call came
volatile LONG g_liveObjects = 0;

// A member of every object this process serves: counts it among the live ones.
struct LiveObject {
  LiveObject() {
    InterlockedIncrement(&g_liveObjects);
    SetEvent(g_firstObjectMade);
  }
  ~LiveObject() {
    if (InterlockedDecrement(&g_liveObjects) == 0) SetEvent(g_lastObjectGone);
  }
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;
};

// Called in a client's call: remembers the caller's process.
void NoteClient() {
  if (g_client != nullptr) return;
  unsigned long pid = 0;
  if (I_RpcBindingInqLocalClientPID(nullptr, &pid) != RPC_S_OK || pid == 0) return;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process != nullptr && InterlockedCompareExchangePointer(&g_client, process, nullptr) != nullptr) {
    CloseHandle(process);
  }
}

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

// The plug-in's calls around one package, as the manager makes them; the
// record gets InstallApp's result and done flag.
void RunPlugin(const std::wstring& plugin, const std::wstring& components) {
  const std::wstring application = components.substr(0, components.find(L';'));
  const std::wstring folder = UpdateStandIn::ReadText(UpdateStandIn::kValueInstallPackageFolder);
  HMODULE module = LoadLibraryExW(plugin.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    UpdateStandIn::Record({UpdateStandIn::kRecordPostInstall, L"Plugin",
                           HresultText(HRESULT_FROM_WIN32(GetLastError())), L"0"});
    return;
  }
  const auto prepare = reinterpret_cast<PrepareInstallationFn>(GetProcAddress(module, "PrepareInstallation"));
  const auto preInstall = reinterpret_cast<PreInstallAppFn>(GetProcAddress(module, "PreInstallApp"));
  const auto install = reinterpret_cast<InstallAppFn>(GetProcAddress(module, "InstallApp"));
  const auto postInstall = reinterpret_cast<PostInstallAppFn>(GetProcAddress(module, "PostInstallApp"));
  const auto finalize = reinterpret_cast<FinalizeInstallationFn>(GetProcAddress(module, "FinalizeInstallation"));
  if (!prepare || !preInstall || !install || !postInstall || !finalize) {
    UpdateStandIn::Record({UpdateStandIn::kRecordPostInstall, L"Plugin",
                           HresultText(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)), L"0"});
    FreeLibrary(module);
    return;
  }
  prepare(application.c_str());
  preInstall(application.c_str(), folder.c_str());
  int done = 0;
  const DWORD result = install(application.c_str(), folder.c_str(), &done);
  postInstall(application.c_str(), folder.c_str(), done);
  finalize();
  FreeLibrary(module);
  UpdateStandIn::Record({UpdateStandIn::kRecordPostInstall, L"Plugin", std::to_wstring(result), std::to_wstring(done)});
}

HRESULT SetPostInstallEvent() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Zyr::EVENT_ZYRVEK_POSTINSTALL);
  if (event == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  const HRESULT hr = SetEvent(event) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  CloseHandle(event);
  return hr;
}

// Lifetime: a member made and destroyed with the object (LiveObject, or
// Unlived for an object that counts for nothing).
template <typename Lifetime>
class CUpdateManager final : public IVqUpdateMgrCore {
 public:
  // The new object's interface iid (one reference, the caller's).
  static HRESULT Create(REFIID iid, void** out) {
    CUpdateManager* manager = new CUpdateManager();
    const HRESULT hr = manager->QueryInterface(iid, out);
    manager->Release();
    return hr;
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
    if (count == 0) delete this;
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
    const std::wstring plugin = UpdateStandIn::ReadText(UpdateStandIn::kValueInstallRunsPlugin);
    if (!plugin.empty()) RunPlugin(plugin, Text(components));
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
  CUpdateManager() = default;
  ~CUpdateManager() = default;
  static std::wstring Text(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

  volatile LONG references_ = 1;
  Lifetime lifetime_;
};

// Lives for the whole process; COM's references do not own it. Makes the
// objects of the one class this process serves.
class CServedClassObject final : public IVqUpdClassFactory, public IVqUpdClassFactoryOld {
 public:
  explicit CServedClassObject(HRESULT (*make)(REFIID, void**)) : make_(make) {}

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
    NoteClient();
    return make_(iid, out);
  }

 private:
  HRESULT (*make_)(REFIID, void**);
};

// Counts for nothing: the lifetime of the objects kept below.
struct Unlived {};

// A factory that makes nothing, for the stubs kept below.
class CFactoryOfNothing final : public IVqUpdClassFactory, public IVqUpdClassFactoryOld {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVqUpdClassFactory)) {
      *out = static_cast<IVqUpdClassFactory*>(this);
    } else if (IsEqualIID(iid, IID_IVqUpdClassFactoryOld)) {
      *out = static_cast<IVqUpdClassFactoryOld*>(this);
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
};

// Marshals the object for iid and leaves it so: a table-strong marshal holds
// its stub until the data is released, which nothing does.
void KeepStub(IUnknown* object, REFIID iid) {
  if (object == nullptr) return;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return;
  CoMarshalInterface(stream, iid, object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG);
  stream->Release();
}

// Keeps a stub of each interface that clients call for the life of the
// process, on objects that no client is handed. Wine's COM takes an
// interface's RPC registration down when the last stub of that interface in
// the process goes (a client's release of the last object that has it), and
// waits there for the interface's calls to end; Wine's RPC counts a call's
// end without the lock that the wait is set up under, so a call that ends
// just then (the one before that release, still on its way out on another
// thread) is missed, and the wait, and the client's release with it, never
// end. Under QEMU that is seen about once in a few hundred activations. With
// a stub of each interface kept, the registration is never taken down.
void KeepInterfaceStubs() {
  static CFactoryOfNothing factory;
  KeepStub(static_cast<IVqUpdClassFactory*>(&factory), IID_IVqUpdClassFactory);
  KeepStub(static_cast<IVqUpdClassFactory*>(&factory), IID_IVqUpdClassFactoryOld);
  IUnknown* manager = nullptr;
  CUpdateManager<Unlived>::Create(IID_IUnknown, reinterpret_cast<void**>(&manager));
  KeepStub(manager, IID_IVqUpdateMgrCore);
  IUnknown* agent = nullptr;
  UpdateStandIn::CUpdateAgent<Unlived>::Create(IID_IUnknown, reinterpret_cast<void**>(&agent));
  KeepStub(agent, IID_IUpdateAgent);
}

// The class's LocalServer32 entry naming this program, then the proxy/stub
// library beside it; 0 or the first failure.
int RegisterServer() {
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 1;
  const std::wstring program(module, length);
  const std::wstring server = L"\"" + program + L"\"";
  const std::wstring keyPath = L"Software\\Classes\\CLSID\\" +
                               Zyr::ComRegistration::GuidText(Zyr::Updater::CLSID_VqUpdateManager) +
                               L"\\LocalServer32";
  const REGSAM ownView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | ownView, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<int>(status);
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                          static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return static_cast<int>(status);
  const std::wstring proxy = program.substr(0, program.find_last_of(L'\\') + 1) + L"vqupdps.dll";
  HMODULE library = LoadLibraryExW(proxy.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) return static_cast<int>(GetLastError());
  using Export = HRESULT(STDAPICALLTYPE*)();
  const auto registerServer = reinterpret_cast<Export>(GetProcAddress(library, "DllRegisterServer"));
  const HRESULT hr = registerServer != nullptr ? registerServer() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  FreeLibrary(library);
  return SUCCEEDED(hr) ? 0 : static_cast<int>(hr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  if (commandLine != nullptr && lstrcmpiW(commandLine, L"/RegServer") == 0) return RegisterServer();
  UpdateStandIn::Record({UpdateStandIn::kRecordManagerStart, commandLine});
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  if (FAILED(com.Result())) return 1;
  g_firstObjectMade = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_lastObjectGone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_firstObjectMade == nullptr || g_lastObjectGone == nullptr) return 1;

  KeepInterfaceStubs();

  const bool agent = commandLine != nullptr && wcsstr(commandLine, UpdateStandIn::kAgentServerSwitch) != nullptr;
  static CServedClassObject classObject(agent ? &UpdateStandIn::CUpdateAgent<LiveObject>::Create
                                              : &CUpdateManager<LiveObject>::Create);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(agent ? Zyr::Updater::CLSID_UpdateAgent : Zyr::Updater::CLSID_VqUpdateManager,
                                   static_cast<IVqUpdClassFactory*>(&classObject), CLSCTX_LOCAL_SERVER,
                                   REGCLS_SINGLEUSE, &cookie))) {
    return 1;
  }
  // A client's objects live as long as it needs them.
  if (WaitForSingleObject(g_firstObjectMade, kUnusedLimitMs) == WAIT_OBJECT_0) {
    const HANDLE ends[] = {g_lastObjectGone, g_client};
    WaitForMultipleObjects(g_client != nullptr ? 2 : 1, ends, FALSE, INFINITE);
  }
  CoRevokeClassObject(cookie);
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}
