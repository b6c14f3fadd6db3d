/*
 * Finds Windows functions at run time and forwards calls to them, so that a missing library or
 * export shows up as a failed call instead of keeping the program from starting. Load opens five
 * system libraries and fills one function pointer per export; it has to run before the forwarding
 * methods are used. Those methods pass their arguments on unchanged through CallOrFail, which
 * supplies a failure value and last error when the pointer is null. The two user-profile methods
 * at the end are linked directly and do not depend on Load.
 */
#include "launch/VqWin32API.h"

#include "system/LibraryLoading.h"

namespace {

// A slot stays empty when the library is missing from the system folder.
void LoadSystemLibraryOnce(Halden::UniqueModule& slot, const wchar_t* fileName) {
  // A module already held is kept, since loading it again would add a second reference to it.
  if (slot) return;
  slot.Reset(Halden::LoadSystemLibrary(fileName));
}

// Looks up one export and stores it with the type of the slot. The cast switches off type
// checking, so the slot's declared parameters and calling convention must match the real function
// exactly. The slot is written even when the lookup fails, so no pointer from an earlier load
// survives.
template <typename Fn>
void Bind(const Halden::UniqueModule& library, const char* name, Fn& slot) {
  slot = library ? reinterpret_cast<Fn>(GetProcAddress(library.Get(), name)) : nullptr;
}

// Calls fn, or fails like the real call when it is not bound.
template <typename R, typename Fn, typename... Args>
R CallOrFail(Fn fn, R failure, Args... args) {
  // Callers that read GetLastError after a failure see 127 here, and need no separate test for an
  // absent function.
  if (fn == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return failure;
  }
  // Nothing runs after the call, so the last error it sets reaches the caller.
  // AdjustTokenPrivileges depends on this: it can return TRUE and report a privilege the token
  // lacks only through last error 1300.
  return fn(args...);
}

}  // namespace

CVqWin32APIBase::~CVqWin32APIBase() = default;

CVqWin32API::CVqWin32API() = default;

CVqWin32API::~CVqWin32API() { Unload(); }

// Releases the modules the bound pointers lead into, so Load has to run again before the next
// forwarded call. Clearing m_loaded is what makes that Load do its work instead of returning
// early.
void CVqWin32API::Unload() {
  m_loaded = false;
  m_advapi32.Reset();
  m_wtsapi32.Reset();
  m_kernel32.Reset();
  m_user32.Reset();
  m_psapi.Reset();
}

// Returns 0 even when a library or export is absent; that becomes visible only in the call that
// needs it. Repeated calls cost nothing while m_loaded is set.
int CVqWin32API::Load() {
  if (m_loaded) return 0;
  Unload();
  LoadSystemLibraryOnce(m_kernel32, L"kernel32.dll");
  LoadSystemLibraryOnce(m_advapi32, L"advapi32.dll");
  LoadSystemLibraryOnce(m_wtsapi32, L"wtsapi32.dll");
  LoadSystemLibraryOnce(m_user32, L"user32.dll");
  LoadSystemLibraryOnce(m_psapi, L"psapi.dll");

  // The names must be spelled exactly as exported, including the W of the wide-character versions;
  // a misspelled one compiles and then fails at each call with 127.
  Bind(m_kernel32, "RegisterServiceProcess", m_pfnRegisterServiceProcess);
  Bind(m_kernel32, "ProcessIdToSessionId", m_pfnProcessIdToSessionId);
  Bind(m_kernel32, "WTSGetActiveConsoleSessionId", m_pfnWTSGetActiveConsoleSessionId);

  Bind(m_advapi32, "StartServiceCtrlDispatcherW", m_pfnStartServiceCtrlDispatcherW);
  Bind(m_advapi32, "RegisterServiceCtrlHandlerExW", m_pfnRegisterServiceCtrlHandlerExW);
  Bind(m_advapi32, "SetServiceStatus", m_pfnSetServiceStatus);
  Bind(m_advapi32, "OpenSCManagerW", m_pfnOpenSCManagerW);
  Bind(m_advapi32, "CloseServiceHandle", m_pfnCloseServiceHandle);
  Bind(m_advapi32, "CreateServiceW", m_pfnCreateServiceW);
  Bind(m_advapi32, "OpenServiceW", m_pfnOpenServiceW);
  Bind(m_advapi32, "ControlService", m_pfnControlService);
  Bind(m_advapi32, "DeleteService", m_pfnDeleteService);
  Bind(m_advapi32, "ChangeServiceConfigW", m_pfnChangeServiceConfigW);
  Bind(m_advapi32, "CreateProcessAsUserW", m_pfnCreateProcessAsUserW);
  Bind(m_advapi32, "OpenProcessToken", m_pfnOpenProcessToken);
  Bind(m_advapi32, "LookupPrivilegeValueW", m_pfnLookupPrivilegeValueW);
  Bind(m_advapi32, "AdjustTokenPrivileges", m_pfnAdjustTokenPrivileges);
  Bind(m_advapi32, "QueryServiceStatus", m_pfnQueryServiceStatus);
  Bind(m_advapi32, "StartServiceW", m_pfnStartServiceW);

  Bind(m_user32, "OpenDesktopW", m_pfnOpenDesktopW);
  Bind(m_user32, "GetUserObjectInformationW", m_pfnGetUserObjectInformationW);
  Bind(m_user32, "GetProcessWindowStation", m_pfnGetProcessWindowStation);
  Bind(m_user32, "SetProcessWindowStation", m_pfnSetProcessWindowStation);
  Bind(m_user32, "CloseWindowStation", m_pfnCloseWindowStation);
  Bind(m_user32, "OpenWindowStationW", m_pfnOpenWindowStationW);

  Bind(m_psapi, "EnumProcesses", m_pfnEnumProcesses);
  Bind(m_psapi, "EnumProcessModules", m_pfnEnumProcessModules);
  Bind(m_psapi, "GetModuleBaseNameW", m_pfnGetModuleBaseNameW);

  Bind(m_wtsapi32, "WTSQueryUserToken", m_pfnWTSQueryUserToken);
  Bind(m_wtsapi32, "WTSQuerySessionInformationW", m_pfnWTSQuerySessionInformationW);
  Bind(m_wtsapi32, "WTSEnumerateSessionsW", m_pfnWTSEnumerateSessionsW);
  Bind(m_wtsapi32, "WTSFreeMemory", m_pfnWTSFreeMemory);
  Bind(m_wtsapi32, "WTSEnumerateProcessesW", m_pfnWTSEnumerateProcessesW);

  // Set last, after every slot has been written.
  m_loaded = true;
  return 0;
}

// This export belongs to the Windows 9x family; on NT-based systems it is not found, and the call
// returns FALSE with 127.
BOOL CVqWin32API::RegisterServiceProcess(DWORD processId, DWORD type) {
  return CallOrFail<BOOL>(m_pfnRegisterServiceProcess, FALSE, processId, type);
}
// If the function is not bound, *sessionId is left as it was, so it may be read only after TRUE.
BOOL CVqWin32API::ProcessIdToSessionId(DWORD processId, DWORD* sessionId) {
  return CallOrFail<BOOL>(m_pfnProcessIdToSessionId, FALSE, processId, sessionId);
}
// Session 0 is a valid id, so failure cannot be 0. 0xFFFFFFFF is also what the real function
// returns when no session is attached to the console, so callers need one test for both.
DWORD CVqWin32API::WTSGetActiveConsoleSessionId() {
  return CallOrFail<DWORD>(m_pfnWTSGetActiveConsoleSessionId, 0xFFFFFFFFu);
}

BOOL CVqWin32API::StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  return CallOrFail<BOOL>(m_pfnStartServiceCtrlDispatcherW, FALSE, table);
}
SERVICE_STATUS_HANDLE CVqWin32API::RegisterServiceCtrlHandlerExW(const wchar_t* name, LPHANDLER_FUNCTION_EX handler,
                                                                 void* context) {
  return CallOrFail<SERVICE_STATUS_HANDLE>(m_pfnRegisterServiceCtrlHandlerExW, nullptr, name, handler, context);
}
BOOL CVqWin32API::SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status) {
  return CallOrFail<BOOL>(m_pfnSetServiceStatus, FALSE, handle, status);
}
// Handles from this method, CreateServiceW and OpenServiceW are closed with CloseServiceHandle,
// not CloseHandle.
SC_HANDLE CVqWin32API::OpenSCManagerW(const wchar_t* machine, const wchar_t* database, DWORD access) {
  return CallOrFail<SC_HANDLE>(m_pfnOpenSCManagerW, nullptr, machine, database, access);
}
BOOL CVqWin32API::CloseServiceHandle(SC_HANDLE handle) {
  return CallOrFail<BOOL>(m_pfnCloseServiceHandle, FALSE, handle);
}
SC_HANDLE CVqWin32API::CreateServiceW(SC_HANDLE manager, const wchar_t* name, const wchar_t* displayName,
                                      DWORD access, DWORD serviceType, DWORD startType, DWORD errorControl,
                                      const wchar_t* binaryPath, const wchar_t* loadOrderGroup, DWORD* tagId,
                                      const wchar_t* dependencies, const wchar_t* account,
                                      const wchar_t* password) {
  return CallOrFail<SC_HANDLE>(m_pfnCreateServiceW, nullptr, manager, name, displayName, access, serviceType,
                               startType, errorControl, binaryPath, loadOrderGroup, tagId, dependencies, account,
                               password);
}
SC_HANDLE CVqWin32API::OpenServiceW(SC_HANDLE manager, const wchar_t* name, DWORD access) {
  return CallOrFail<SC_HANDLE>(m_pfnOpenServiceW, nullptr, manager, name, access);
}
BOOL CVqWin32API::ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
  return CallOrFail<BOOL>(m_pfnControlService, FALSE, service, control, status);
}
BOOL CVqWin32API::DeleteService(SC_HANDLE service) { return CallOrFail<BOOL>(m_pfnDeleteService, FALSE, service); }
// SERVICE_NO_CHANGE for the three numbers and null for a text leave that setting as it is, so a
// caller can change a single one.
BOOL CVqWin32API::ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                                       const wchar_t* binaryPath, const wchar_t* loadOrderGroup, DWORD* tagId,
                                       const wchar_t* dependencies, const wchar_t* account, const wchar_t* password,
                                       const wchar_t* displayName) {
  return CallOrFail<BOOL>(m_pfnChangeServiceConfigW, FALSE, service, serviceType, startType, errorControl,
                          binaryPath, loadOrderGroup, tagId, dependencies, account, password, displayName);
}
// commandLine is not const because process creation may write into it, so it must point to a
// writable buffer and not to a literal. A wide-character environment block also needs
// CREATE_UNICODE_ENVIRONMENT in creationFlags. After TRUE, the process and thread handles in
// processInformation are the caller's to close.
BOOL CVqWin32API::CreateProcessAsUserW(HANDLE token, const wchar_t* applicationName, wchar_t* commandLine,
                                       SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                                       BOOL inheritHandles, DWORD creationFlags, void* environment,
                                       const wchar_t* currentDirectory, STARTUPINFOW* startupInfo,
                                       PROCESS_INFORMATION* processInformation) {
  return CallOrFail<BOOL>(m_pfnCreateProcessAsUserW, FALSE, token, applicationName, commandLine, processAttributes,
                          threadAttributes, inheritHandles, creationFlags, environment, currentDirectory,
                          startupInfo, processInformation);
}
BOOL CVqWin32API::OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
  return CallOrFail<BOOL>(m_pfnOpenProcessToken, FALSE, process, access, token);
}
BOOL CVqWin32API::LookupPrivilegeValueW(const wchar_t* system, const wchar_t* name, LUID* luid) {
  return CallOrFail<BOOL>(m_pfnLookupPrivilegeValueW, FALSE, system, name, luid);
}
// TRUE alone does not mean that the privilege was enabled; callers must also look at GetLastError,
// which is 1300 when the token does not hold it.
BOOL CVqWin32API::AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState,
                                        DWORD bufferLength, TOKEN_PRIVILEGES* previousState, DWORD* returnLength) {
  return CallOrFail<BOOL>(m_pfnAdjustTokenPrivileges, FALSE, token, disableAll, newState, bufferLength,
                          previousState, returnLength);
}
BOOL CVqWin32API::QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
  return CallOrFail<BOOL>(m_pfnQueryServiceStatus, FALSE, service, status);
}
BOOL CVqWin32API::StartServiceW(SC_HANDLE service, DWORD argumentCount, const wchar_t** arguments) {
  return CallOrFail<BOOL>(m_pfnStartServiceW, FALSE, service, argumentCount, arguments);
}

// The desktop name is looked up in the process's current window station, so for a desktop of
// another station SetProcessWindowStation has to come first.
HDESK CVqWin32API::OpenDesktopW(const wchar_t* name, DWORD flags, BOOL inherit, ACCESS_MASK access) {
  return CallOrFail<HDESK>(m_pfnOpenDesktopW, nullptr, name, flags, inherit, access);
}
BOOL CVqWin32API::GetUserObjectInformationW(HANDLE object, int index, void* info, DWORD length, DWORD* needed) {
  return CallOrFail<BOOL>(m_pfnGetUserObjectInformationW, FALSE, object, index, info, length, needed);
}
HWINSTA CVqWin32API::GetProcessWindowStation() {
  return CallOrFail<HWINSTA>(m_pfnGetProcessWindowStation, nullptr);
}
BOOL CVqWin32API::SetProcessWindowStation(HWINSTA station) {
  return CallOrFail<BOOL>(m_pfnSetProcessWindowStation, FALSE, station);
}
// Fails for the station the process is currently using; a caller that switched stations has to
// switch back before closing the one it opened.
BOOL CVqWin32API::CloseWindowStation(HWINSTA station) {
  return CallOrFail<BOOL>(m_pfnCloseWindowStation, FALSE, station);
}
HWINSTA CVqWin32API::OpenWindowStationW(const wchar_t* name, BOOL inherit, ACCESS_MASK access) {
  return CallOrFail<HWINSTA>(m_pfnOpenWindowStationW, nullptr, name, inherit, access);
}

// Both sizes are in bytes, not ids: an array of 1040 ids is passed as 4160, and bytesReturned
// divided by 4 is the number of ids. A result that fills the whole array may be incomplete.
BOOL CVqWin32API::EnumProcesses(DWORD* processIds, DWORD bytes, DWORD* bytesReturned) {
  return CallOrFail<BOOL>(m_pfnEnumProcesses, FALSE, processIds, bytes, bytesReturned);
}
BOOL CVqWin32API::EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded) {
  return CallOrFail<BOOL>(m_pfnEnumProcessModules, FALSE, process, modules, bytes, bytesNeeded);
}
// Failure is 0, the same as a length of no characters, so a caller tests the length and not a
// BOOL.
DWORD CVqWin32API::GetModuleBaseNameW(HANDLE process, HMODULE module, wchar_t* baseName, DWORD size) {
  return CallOrFail<DWORD>(m_pfnGetModuleBaseNameW, 0u, process, module, baseName, size);
}

// Succeeds only for a caller with the SeTcbPrivilege, such as a service running as LocalSystem.
// The token is the caller's to close.
BOOL CVqWin32API::WTSQueryUserToken(ULONG sessionId, HANDLE* token) {
  return CallOrFail<BOOL>(m_pfnWTSQueryUserToken, FALSE, sessionId, token);
}
// Bound to the wide-character export, so text results are UTF-16 while bytesReturned counts bytes.
// The buffer is allocated by the library and goes back through WTSFreeMemory, as do the lists from
// the two enumerating methods below.
BOOL CVqWin32API::WTSQuerySessionInformation(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass,
                                             wchar_t** buffer, DWORD* bytesReturned) {
  return CallOrFail<BOOL>(m_pfnWTSQuerySessionInformationW, FALSE, server, sessionId, infoClass, buffer,
                          bytesReturned);
}
BOOL CVqWin32API::WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                                        DWORD* count) {
  return CallOrFail<BOOL>(m_pfnWTSEnumerateSessionsW, FALSE, server, reserved, version, sessions, count);
}
void CVqWin32API::WTSFreeMemory(void* memory) {
  // Without a return value there is no failure to report, so this tests the pointer itself instead
  // of using CallOrFail, and leaves the last error alone when unbound.
  if (m_pfnWTSFreeMemory != nullptr) m_pfnWTSFreeMemory(memory);
}
BOOL CVqWin32API::WTSEnumerateProcessesW(HANDLE server, DWORD reserved, DWORD version,
                                         WTS_PROCESS_INFOW** processes, DWORD* count) {
  return CallOrFail<BOOL>(m_pfnWTSEnumerateProcessesW, FALSE, server, reserved, version, processes, count);
}

// The leading "::" is needed: without it the name would mean this method, which would call itself
// without end.
BOOL CVqWin32API::LoadUserProfileW(HANDLE token, PROFILEINFOW* profile) { return ::LoadUserProfileW(token, profile); }
// profile is the hProfile value that LoadUserProfileW stored in its PROFILEINFOW, and token has to
// be for the same user.
BOOL CVqWin32API::UnloadUserProfile(HANDLE token, HANDLE profile) { return ::UnloadUserProfile(token, profile); }
