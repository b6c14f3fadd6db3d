/*
 * Puts a test update manager and update agent into the machine's COM registry, steers them through
 * values under one configuration key, and reads back what they recorded. The constructor clears
 * the configuration, stores the path of a record file in the object's own temporary folder, then
 * registers both classes. Tests change the behaviour with SetNumber and SetText and read the file
 * through Records and Calls. The destructor first waits for the manager processes to end and only
 * then removes registrations and configuration. Two flags remember what is registered, so
 * unregistering twice does no harm.
 */
#include "UpdateManagerStandIn.h"

#include <objbase.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <sstream>

#include "InstallUpdateConstants.h"
#include "OwnProcesses.h"
#include "com/ComRegistration.h"
#include "system/UniqueHandle.h"

namespace ZyrTest {
namespace {

// Ends in a backslash because ClassKey appends the class's GUID text directly.
constexpr wchar_t kClassesKeyPath[] = L"Software\\Classes\\CLSID\\";
// The registry view in which this process's COM runtime looks for classes.
constexpr REGSAM kOwnClassesView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
constexpr wchar_t kManagerDescription[] = L"Update manager (test stand-in)";
constexpr wchar_t kAgentDescription[] = L"Update agent (test stand-in)";
constexpr wchar_t kManagerFileName[] = L"VqUpdMgr.exe";
// A manager process ends when its client releases its objects, or a few
// seconds after it started when it made none.
constexpr DWORD kManagerEndLimitMs = 30000;

// The ids of the running manager processes; false when the process list
// cannot be read.
bool ManagerProcesses(std::vector<DWORD>* ids) {
  // Cleared before anything can fail, so a false return leaves an empty list and not the ids of an
  // earlier call.
  ids->clear();
  Halden::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize holds the size of the structure.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    // Only the file name is compared, without regard to case, so every process of that name on the
    // machine counts, whoever started it.
    if (_wcsicmp(entry.szExeFile, kManagerFileName) == 0) ids->push_back(entry.th32ProcessID);
  }
  return true;
}

// An unreadable process list counts as a running manager. A wait then goes on to its deadline
// instead of reporting an end that nobody saw.
bool ManagerProcessRuns() {
  std::vector<DWORD> ids;
  return !ManagerProcesses(&ids) || !ids.empty();
}

std::wstring ClassKey(REFCLSID clsid) { return std::wstring(kClassesKeyPath) + Zyr::ComRegistration::GuidText(clsid); }

std::wstring ManagerClassKey() { return ClassKey(Zyr::Updater::CLSID_VqUpdateManager); }

// The class's LocalServer32 entry: the manager program with its arguments.
bool WriteLocalServer(REFCLSID clsid, const std::wstring& arguments) {
  // The quotes keep a path with spaces together as one program name. With arguments the entry
  // reads "<path>" <arguments>, without them just "<path>".
  std::wstring server = L"\"" + UpdateManagerStandIn::ManagerProgram() + L"\"";
  if (!arguments.empty()) server += L" " + arguments;
  Halden::UniqueRegKey key;
  // The chain stops at the first failure, so the value is written only through a key that was
  // opened. The null value name selects the key's default value, where COM looks for the command
  // line. The size is in bytes and includes the terminating null: 10 characters give 22 bytes.
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ClassKey(clsid) + L"\\LocalServer32").c_str(), 0, nullptr, 0,
                         KEY_SET_VALUE | kOwnClassesView, nullptr, key.Put(), nullptr) == ERROR_SUCCESS &&
         RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                        static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Calls one registration export of the proxy/stub library.
HRESULT CallProxyExport(const char* name) {
  // The library is loaded into this process, so its registration code runs with this process's
  // rights and bitness.
  HMODULE library = LoadLibraryW(UpdateManagerStandIn::ProxyStubLibrary().c_str());
  if (library == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  using Export = HRESULT(STDAPICALLTYPE*)();
  const auto function = reinterpret_cast<Export>(GetProcAddress(library, name));
  const HRESULT hr = function != nullptr ? function() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // The library may go only after the call, since the function pointer is invalid once it is
  // unloaded.
  FreeLibrary(library);
  return hr;
}

// Registering and unregistering both build the class from this one description, so the two always
// name the same class.
Zyr::ComClassRegistration AgentRegistration() {
  return {&Zyr::Updater::CLSID_UpdateAgent, kAgentDescription, L"Both", nullptr, nullptr, false, nullptr, nullptr};
}

// Deletes a registry key with everything below it; the two parameters tell it apart from the
// folder function of the same name. A key that cannot be opened, for instance because it does not
// exist, is skipped silently.
void DeleteTree(const std::wstring& path, REGSAM view) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, key.Put()) != ERROR_SUCCESS) return;
  // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExW
  // removes below.
  RegDeleteTreeW(key.Get(), nullptr);
  // Closed before the deletion, because a deleted key lingers until its last handle is closed.
  key.Reset();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
}

// Must use the same registry view as SetNumber and SetText, or their values would survive here.
void DeleteConfigKey() { DeleteTree(UpdateStandIn::kConfigKeyPath, KEY_WOW64_64KEY); }

}  // namespace

// record_ is built from folder_, so folder_ has to stay declared before it. The configuration is
// deleted first: this drops settings left by an earlier run, and doing it later would take the
// record path away again.
UpdateManagerStandIn::UpdateManagerStandIn() : record_(folder_.File(L"updatemanager.record")) {
  DeleteConfigKey();
  SetText(UpdateStandIn::kValueRecord, record_);
  RegisterManager();
  RegisterAgent();
}

UpdateManagerStandIn::~UpdateManagerStandIn() {
  if (!WaitForManagerProcessesToEnd(kManagerEndLimitMs)) {
    // One that stays must not serve, or hold up, what comes next.
    std::vector<DWORD> ids;
    ManagerProcesses(&ids);
    // ADD_FAILURE marks the test as failed without leaving the destructor, so the cleanup below
    // still runs.
    ADD_FAILURE() << "update manager processes were still running " << kManagerEndLimitMs / 1000
                  << " s after their clients and were ended:" << EndProcesses(ids);
  }
  UnregisterAgent();
  UnregisterManager();
  DeleteConfigKey();
}

std::wstring UpdateManagerStandIn::ManagerProgram() {
  return BuildDir() + L"\\testbed\\vqupdmgr\\" + kManagerFileName;
}

bool UpdateManagerStandIn::WaitForManagerProcessesToEnd(DWORD timeoutMs) {
  return WaitFor([] { return !ManagerProcessRuns(); }, timeoutMs);
}

std::wstring UpdateManagerStandIn::ProxyStubLibrary() { return BuildDir() + L"\\testbed\\vqupdmgr\\vqupdps.dll"; }

// Both copies carry the same file name and differ only by their folder.
std::wstring UpdateManagerStandIn::AgentLibrary(bool signedCopy) {
  return BuildDir() + (signedCopy ? L"\\testbed\\vqupdagent\\vqupdagent.dll" : L"\\testbed\\vqupdagent\\none\\vqupdagent.dll");
}

std::wstring UpdateManagerStandIn::UtilityProgram(bool signedCopy) {
  return BuildDir() + (signedCopy ? L"\\testbed\\vqupdutl\\vqupdutl.exe" : L"\\testbed\\vqupdutl\\unsigned\\vqupdutl.exe");
}

bool UpdateManagerStandIn::RegisterManager() {
  if (!WriteLocalServer(Zyr::Updater::CLSID_VqUpdateManager, L"")) return false;
  // Set before the proxy/stub library is registered, so that UnregisterManager still cleans up the
  // class key when that step fails.
  managerRegistered_ = true;
  return SUCCEEDED(CallProxyExport("DllRegisterServer"));
}

void UpdateManagerStandIn::UnregisterManager() {
  if (!managerRegistered_) return;
  managerRegistered_ = false;
  CallProxyExport("DllUnregisterServer");
  DeleteTree(ManagerClassKey(), kOwnClassesView);
}

// The agent has one registration at a time: the previous one goes first, whether it was in-process
// or a local server. The flag is set before the keys are written, so a registration that fails
// halfway is removed too.
bool UpdateManagerStandIn::RegisterAgent(bool signedCopy) {
  UnregisterAgent();
  agentRegistered_ = true;
  return SUCCEEDED(Zyr::ComRegistration::RegisterClassKeys(AgentRegistration(), AgentLibrary(signedCopy).c_str(),
                                                           Zyr::RegistrationScope::Machine));
}

// Points the agent's class at the manager program, with the switch as its argument, in place of
// the library.
bool UpdateManagerStandIn::RegisterAgentOutOfProcess() {
  UnregisterAgent();
  agentRegistered_ = true;
  return WriteLocalServer(Zyr::Updater::CLSID_UpdateAgent, UpdateStandIn::kAgentServerSwitch);
}

void UpdateManagerStandIn::UnregisterAgent() {
  if (!agentRegistered_) return;
  agentRegistered_ = false;
  Zyr::ComRegistration::UnregisterClassKeys(AgentRegistration(), Zyr::RegistrationScope::Machine);
}

bool UpdateManagerStandIn::SetNumber(const wchar_t* name, DWORD value) {
  Halden::UniqueRegKey key;
  // Creating the key opens it when it already exists, so values set earlier stay and settings can
  // be added one by one.
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, UpdateStandIn::kConfigKeyPath, 0, nullptr, 0,
                         KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.Put(), nullptr) == ERROR_SUCCESS &&
         RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
             ERROR_SUCCESS;
}

bool UpdateManagerStandIn::SetText(const wchar_t* name, const std::wstring& text) {
  Halden::UniqueRegKey key;
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, UpdateStandIn::kConfigKeyPath, 0, nullptr, 0,
                         KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.Put(), nullptr) == ERROR_SUCCESS &&
         RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Reads the file anew on each call, so a later call also sees lines added since. A file that
// cannot be read gives an empty list, the same as a file without records.
std::vector<UpdateManagerStandIn::Fields> UpdateManagerStandIn::Records() const {
  std::string bytes;
  std::vector<Fields> records;
  if (!ReadFileBytes(record_, &bytes)) return records;
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) records.push_back(UpdateStandIn::ParseRecordLine(line));
  }
  return records;
}

std::vector<UpdateManagerStandIn::Fields> UpdateManagerStandIn::Calls(const wchar_t* kind) const {
  std::vector<Fields> calls;
  for (const Fields& record : Records()) {
    // The empty check guards record[0]. A record {K, a, b} comes back from Calls(K) as {a, b}; one
    // that holds only its kind comes back as an empty entry and still counts as a call.
    if (!record.empty() && record[0] == kind) calls.emplace_back(record.begin() + 1, record.end());
  }
  return calls;
}

}  // namespace ZyrTest
