/*
 * Holds one table of function pointers behind member functions of nearly the same names, so that a
 * program can still start where some entry points do not exist. The pointers begin as null, and
 * Load is the step that fills them from the five modules the object owns. The two profile calls
 * stand apart: they are linked at build time and have no pointer in the table. Members marked
 * virtual can be replaced one at a time by a derived class; calls to the others cannot be
 * intercepted that way.
 */
#pragma once
// CVqWin32API: the system entry points that a start in the signed-in user's
// session needs, bound at run time from libraries loaded by full path from
// the system folder. A wrapper fails as the real call fails (FALSE, 0 or
// none) with last error 127 (ERROR_PROC_NOT_FOUND) when the table is not
// loaded or the entry point is missing.
//
// The wrappers that the launcher uses are virtual, together with the profile
// calls it makes: a test derives from this class to answer for conditions
// the platform cannot produce (no active session, a token refused, a
// privilege not held) and keeps the real calls for everything else.

#include <windows.h>
#include <userenv.h>
#include <wtsapi32.h>

#include "system/UniqueHandle.h"

// The virtual destructor is what lets an object be deleted through a base pointer and still
// release the modules of the derived class.
class CVqWin32APIBase {
 public:
  virtual ~CVqWin32APIBase();
};

class CVqWin32API : public CVqWin32APIBase {
 public:
  CVqWin32API();
  ~CVqWin32API() override;
  // The pointers in the table are addresses inside modules that this object owns. A copy would
  // keep those addresses after the original had released the modules, so copying is barred.
  CVqWin32API(const CVqWin32API&) = delete;
  CVqWin32API& operator=(const CVqWin32API&) = delete;

  // Loads the five libraries and binds what they export; succeeds (0) even
  // when a library or an entry point is missing. Returns at once when loaded.
  int Load();
  // True says that Load has run, not that a given entry point was found. Callers therefore still
  // check the result of each wrapper.
  bool IsLoaded() const { return m_loaded; }

  // kernel32
  BOOL RegisterServiceProcess(DWORD processId, DWORD type);
  BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId);
  // The failure value is also what the system answers while no session is attached to the console,
  // so one comparison covers both cases.
  DWORD WTSGetActiveConsoleSessionId();  // 0xFFFFFFFF on failure

  // advapi32
  BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
  SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(const wchar_t* name, LPHANDLER_FUNCTION_EX handler,
                                                      void* context);
  BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);
  // Service handles travel as raw values. Those returned by OpenSCManagerW, CreateServiceW and
  // OpenServiceW belong to the caller, who gives each back through CloseServiceHandle.
  SC_HANDLE OpenSCManagerW(const wchar_t* machine, const wchar_t* database, DWORD access);
  BOOL CloseServiceHandle(SC_HANDLE handle);
  SC_HANDLE CreateServiceW(SC_HANDLE manager, const wchar_t* name, const wchar_t* displayName, DWORD access,
                           DWORD serviceType, DWORD startType, DWORD errorControl, const wchar_t* binaryPath,
                           const wchar_t* loadOrderGroup, DWORD* tagId, const wchar_t* dependencies,
                           const wchar_t* account, const wchar_t* password);
  SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* name, DWORD access);
  BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
  BOOL DeleteService(SC_HANDLE service);
  BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                            const wchar_t* binaryPath, const wchar_t* loadOrderGroup, DWORD* tagId,
                            const wchar_t* dependencies, const wchar_t* account, const wchar_t* password,
                            const wchar_t* displayName);
  // The command line is not const because the system may write into it while parsing, so a string
  // literal must not be passed. After success the caller owns both handles in processInformation.
  virtual BOOL CreateProcessAsUserW(HANDLE token, const wchar_t* applicationName, wchar_t* commandLine,
                                    SECURITY_ATTRIBUTES* processAttributes, SECURITY_ATTRIBUTES* threadAttributes,
                                    BOOL inheritHandles, DWORD creationFlags, void* environment,
                                    const wchar_t* currentDirectory, STARTUPINFOW* startupInfo,
                                    PROCESS_INFORMATION* processInformation);
  virtual BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
  virtual BOOL LookupPrivilegeValueW(const wchar_t* system, const wchar_t* name, LUID* luid);
  // TRUE does not prove that a privilege is now enabled. The system call also succeeds when the
  // token lacks one, and then leaves ERROR_NOT_ALL_ASSIGNED as last error, so read that before
  // making another call.
  virtual BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                                     TOKEN_PRIVILEGES* previousState, DWORD* returnLength);
  BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
  BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, const wchar_t** arguments);

  // user32
  HDESK OpenDesktopW(const wchar_t* name, DWORD flags, BOOL inherit, ACCESS_MASK access);
  BOOL GetUserObjectInformationW(HANDLE object, int index, void* info, DWORD length, DWORD* needed);
  // The returned handle is borrowed from the process. Unlike one from OpenWindowStationW, it is
  // not handed to CloseWindowStation.
  HWINSTA GetProcessWindowStation();
  BOOL SetProcessWindowStation(HWINSTA station);
  BOOL CloseWindowStation(HWINSTA station);
  HWINSTA OpenWindowStationW(const wchar_t* name, BOOL inherit, ACCESS_MASK access);

  // psapi
  virtual BOOL EnumProcesses(DWORD* processIds, DWORD bytes, DWORD* bytesReturned);
  // The sizes count bytes, not modules. When bytesNeeded comes back larger than bytes, the list
  // was cut and a bigger buffer is needed.
  BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded);
  // Here size counts characters, while the two enumerations above take bytes.
  DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, wchar_t* baseName, DWORD size);

  // wtsapi32
  virtual BOOL WTSQueryUserToken(ULONG sessionId, HANDLE* token);
  // The buffer is typed as wide text, though some information classes put a number in it. In both
  // cases the system allocates it and WTSFreeMemory releases it.
  BOOL WTSQuerySessionInformation(HANDLE server, DWORD sessionId, WTS_INFO_CLASS infoClass, wchar_t** buffer,
                                  DWORD* bytesReturned);
  virtual BOOL WTSEnumerateSessionsW(HANDLE server, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                                     DWORD* count);
  // Having no result, this can show a missing entry point by the last error alone. A test that
  // makes up its own session list in WTSEnumerateSessionsW has to override this as well, so that
  // the list is released the way it was allocated.
  virtual void WTSFreeMemory(void* memory);
  BOOL WTSEnumerateProcessesW(HANDLE server, DWORD reserved, DWORD version, WTS_PROCESS_INFOW** processes,
                              DWORD* count);

  // userenv, linked at build time; virtual so that a test can count them.
  virtual BOOL LoadUserProfileW(HANDLE token, PROFILEINFOW* profile);
  // The profile argument is the hProfile that LoadUserProfileW stored in its PROFILEINFOW. Each
  // successful load is paired with one unload, made while the token is still open.
  virtual BOOL UnloadUserProfile(HANDLE token, HANDLE profile);

 private:
  void Unload();

  // These handles keep the libraries mapped. A pointer below may be called just as long as the
  // module it came from is held here.
  Halden::UniqueModule m_advapi32;
  Halden::UniqueModule m_wtsapi32;
  Halden::UniqueModule m_kernel32;
  Halden::UniqueModule m_user32;
  Halden::UniqueModule m_psapi;
  bool m_loaded = false;

  // kernel32
  BOOL(WINAPI* m_pfnRegisterServiceProcess)(DWORD, DWORD) = nullptr;
  // The signatures in this table must match the exports exactly, calling convention included. An
  // address looked up by name carries no type, so the compiler cannot notice a wrong parameter
  // list.
  BOOL(WINAPI* m_pfnProcessIdToSessionId)(DWORD, DWORD*) = nullptr;
  DWORD(WINAPI* m_pfnWTSGetActiveConsoleSessionId)() = nullptr;
  // advapi32
  BOOL(WINAPI* m_pfnStartServiceCtrlDispatcherW)(const SERVICE_TABLE_ENTRYW*) = nullptr;
  SERVICE_STATUS_HANDLE(WINAPI* m_pfnRegisterServiceCtrlHandlerExW)(const wchar_t*, LPHANDLER_FUNCTION_EX,
                                                                    void*) = nullptr;
  BOOL(WINAPI* m_pfnSetServiceStatus)(SERVICE_STATUS_HANDLE, SERVICE_STATUS*) = nullptr;
  SC_HANDLE(WINAPI* m_pfnOpenSCManagerW)(const wchar_t*, const wchar_t*, DWORD) = nullptr;
  BOOL(WINAPI* m_pfnCloseServiceHandle)(SC_HANDLE) = nullptr;
  SC_HANDLE(WINAPI* m_pfnCreateServiceW)(SC_HANDLE, const wchar_t*, const wchar_t*, DWORD, DWORD, DWORD, DWORD,
                                         const wchar_t*, const wchar_t*, DWORD*, const wchar_t*, const wchar_t*,
                                         const wchar_t*) = nullptr;
  SC_HANDLE(WINAPI* m_pfnOpenServiceW)(SC_HANDLE, const wchar_t*, DWORD) = nullptr;
  BOOL(WINAPI* m_pfnControlService)(SC_HANDLE, DWORD, SERVICE_STATUS*) = nullptr;
  BOOL(WINAPI* m_pfnDeleteService)(SC_HANDLE) = nullptr;
  BOOL(WINAPI* m_pfnChangeServiceConfigW)(SC_HANDLE, DWORD, DWORD, DWORD, const wchar_t*, const wchar_t*, DWORD*,
                                          const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) = nullptr;
  BOOL(WINAPI* m_pfnCreateProcessAsUserW)(HANDLE, const wchar_t*, wchar_t*, SECURITY_ATTRIBUTES*,
                                          SECURITY_ATTRIBUTES*, BOOL, DWORD, void*, const wchar_t*, STARTUPINFOW*,
                                          PROCESS_INFORMATION*) = nullptr;
  BOOL(WINAPI* m_pfnOpenProcessToken)(HANDLE, DWORD, HANDLE*) = nullptr;
  BOOL(WINAPI* m_pfnLookupPrivilegeValueW)(const wchar_t*, const wchar_t*, LUID*) = nullptr;
  BOOL(WINAPI* m_pfnAdjustTokenPrivileges)(HANDLE, BOOL, TOKEN_PRIVILEGES*, DWORD, TOKEN_PRIVILEGES*,
                                           DWORD*) = nullptr;
  BOOL(WINAPI* m_pfnQueryServiceStatus)(SC_HANDLE, SERVICE_STATUS*) = nullptr;
  BOOL(WINAPI* m_pfnStartServiceW)(SC_HANDLE, DWORD, const wchar_t**) = nullptr;
  // user32
  HDESK(WINAPI* m_pfnOpenDesktopW)(const wchar_t*, DWORD, BOOL, ACCESS_MASK) = nullptr;
  BOOL(WINAPI* m_pfnGetUserObjectInformationW)(HANDLE, int, void*, DWORD, DWORD*) = nullptr;
  HWINSTA(WINAPI* m_pfnGetProcessWindowStation)() = nullptr;
  BOOL(WINAPI* m_pfnSetProcessWindowStation)(HWINSTA) = nullptr;
  BOOL(WINAPI* m_pfnCloseWindowStation)(HWINSTA) = nullptr;
  HWINSTA(WINAPI* m_pfnOpenWindowStationW)(const wchar_t*, BOOL, ACCESS_MASK) = nullptr;
  // psapi
  BOOL(WINAPI* m_pfnEnumProcesses)(DWORD*, DWORD, DWORD*) = nullptr;
  BOOL(WINAPI* m_pfnEnumProcessModules)(HANDLE, HMODULE*, DWORD, DWORD*) = nullptr;
  DWORD(WINAPI* m_pfnGetModuleBaseNameW)(HANDLE, HMODULE, wchar_t*, DWORD) = nullptr;
  // wtsapi32
  BOOL(WINAPI* m_pfnWTSQueryUserToken)(ULONG, HANDLE*) = nullptr;
  BOOL(WINAPI* m_pfnWTSQuerySessionInformationW)(HANDLE, DWORD, WTS_INFO_CLASS, wchar_t**, DWORD*) = nullptr;
  BOOL(WINAPI* m_pfnWTSEnumerateSessionsW)(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW**, DWORD*) = nullptr;
  void(WINAPI* m_pfnWTSFreeMemory)(void*) = nullptr;
  BOOL(WINAPI* m_pfnWTSEnumerateProcessesW)(HANDLE, DWORD, DWORD, WTS_PROCESS_INFOW**, DWORD*) = nullptr;
};
