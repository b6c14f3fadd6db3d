#include "ZYRCbHelper.h"

#include <windows.h>

#include <memory>

#include "system/FileHelpers.h"
#include "JobsConstants.h"
#include "log/Log.h"
#include "launch/Task.h"
#include "system/UniqueHandle.h"
#include "launch/VqWin32API.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "ZYRLang.h"
#include "config/ZYRSettings.h"
#include "util/ZYRUtils.h"
#include "config/ConfigConstants.h"
#include "tasks/TaskConstants.h"
#include "ZyrSchedulerTaskMgr.h"

namespace {

// A start of the UI container whose user-session entry points may be replaced.
class CWebConnectTask : public CTaskExe {
 public:
  CWebConnectTask(const std::wstring& path, const std::wstring& parameters, CVqWin32API* win32)
      : CTaskExe(path, parameters), win32_(win32) {}

 protected:
  CVqWin32API* Win32Api() override { return win32_ != nullptr ? win32_ : CTaskExe::Win32Api(); }

 private:
  CVqWin32API* win32_;
};

// The short form of path; the path itself when it has none.
std::wstring ShortPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return path;
  return std::wstring(buffer, length);
}

// One start of the container with the wait limit: result as CTaskExe gives
// it; started tells whether a process was created. A container still running
// at the limit is ended and counts as 0.
int StartContainer(const std::wstring& program, const std::wstring& parameters, int userSession,
                   const CZYRCbHelper::WebConnectOptions& options, bool& started) {
  CWebConnectTask task(program, parameters, options.win32);
  task.SetVerifySignature(1);
  task.SetRunInUserSession(userSession);
  task.SetWaitForCompletion(options.waitLimitMs);
  const int result = task.Run();
  started = task.GetProcessHandle() != nullptr;
  if (!started || result != STILL_ACTIVE) return result;
  ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextUiContainerNotResponding);
  if (!::TerminateProcess(task.GetProcessHandle(), Jobs::kUiContainerEndedExitCode)) {
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextUiContainerTerminateFailed, static_cast<int>(::GetLastError()));
  }
  return 0;
}

// True also when the token's user cannot be read.
bool IsServiceAccount(HANDLE token, const CZYRCbHelper::CallerReads& reads) {
  BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  DWORD needed = 0;
  if (!reads.getTokenInformation(token, TokenUser, buffer, sizeof(buffer), &needed)) return true;
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  if (user == nullptr || !::IsValidSid(user)) return true;
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid}) {
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(sid);
    if (::CreateWellKnownSid(type, nullptr, sid, &size) && ::EqualSid(user, sid)) return true;
  }
  return false;
}

}  // namespace

int CZYRCbHelper::UninstallZyr() {
  const int result = ZYR::UninstallZYR(Jobs::kZyrAppId);
  if (result == 0) {
    // Log calls write their record before they return, so this line is kept
    // although no destructor runs after it.
    ZYR_LOG(LOG_LEVEL_INFORMATION, Jobs::kTextUninstallerLaunched);
    ::ExitProcess(0);
  }
  ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextUninstallerFailed, result);
  AddUninstallerScheduler();
  return result;
}

int CZYRCbHelper::AddUninstallerScheduler() {
  std::wstring folder;
  if (!Halden::GetModuleDirectory(&folder, false)) folder.clear();
  CZyrScheduleTaskMgr taskMgr;
  return AddUninstallerScheduler(taskMgr, folder);
}

int CZYRCbHelper::AddUninstallerScheduler(CZyrScheduleTaskMgr& taskMgr, const std::wstring& programFolder) {
  const int result = taskMgr.AddTask(UninstallTaskRecord(programFolder));
  if (result != 0) ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextUninstallTaskFailed, static_cast<long>(result));
  return result;
}

TaskRecord CZYRCbHelper::UninstallTaskRecord(const std::wstring& programFolder) {
  TaskRecord task = CZyrScheduleTaskMgr::NewTaskRecord();
  task.Name = Zyr::kTaskNameZyrUninstall;
  task.Description = Jobs::kUninstallTaskDescription;
  // Without a known folder the path stays empty, which the task manager refuses.
  if (!programFolder.empty()) task.Path = programFolder + Zyr::kKeySeparator + Zyr::kJobsProgramFileName;
  task.Param = Zyr::kJobParamZyrUninstall;
  task.Type = TaskTypePeriodic;
  task.LaunchMode = TaskLaunchSchedulerContext;
  task.IntervalInSec = Jobs::kUninstallTaskIntervalInSec;
  task.RebootWaitCount = 0;
  task.Settings = 0;
  task.EnvWaitIntervalInSec = Jobs::kDefaultEnvWaitIntervalInSec;
  task.WaitForComplete = 0;
  return task;
}

CZYRCbHelper::WebConnectOptions::WebConnectOptions()
    : waitLimitMs(Jobs::kUiContainerWaitMs), win32(nullptr), isServiceCaller(nullptr) {}

std::wstring CZYRCbHelper::UrlEncode(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring encoded;
  if (text.empty()) return encoded;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
  if (bytes <= 0) return encoded;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr, nullptr);
  for (const char c : utf8) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '{' || byte == '}';
    if (plain) {
      encoded += static_cast<wchar_t>(byte);
      continue;
    }
    encoded += L'%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0x0F];
  }
  return encoded;
}

std::wstring CZYRCbHelper::FormatQueryParams(const std::wstring& guid, const std::wstring& lcid, bool vekInstalled) {
  std::wstring query;
  query += Jobs::kQueryParamIntro + std::wstring(Jobs::kQueryParamGuid) + UrlEncode(guid);
  query += Jobs::kQueryParamIntro + std::wstring(Jobs::kQueryParamLcid) + UrlEncode(lcid);
  query += Jobs::kQueryParamIntro + std::wstring(Jobs::kQueryParamVekInstalled) + (vekInstalled ? L"1" : L"0");
  return query;
}

std::wstring CZYRCbHelper::GetCommonQueryParams() {
  auto reg = std::make_shared<CYXReg>();
  auto settings = std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(reg));
  std::wstring guid;
  if (settings->GetPartnerGuid(guid) != 0) guid.clear();
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextPartnerGuid, guid.c_str());

  LCID lcid = Jobs::kDefaultLcid;
  CZYRLang lang(settings);
  lang.GetLcidFromLocpick(&lcid);
  std::wstring lcidText = IntToWString(lcid);
  if (IsTestMode(*reg)) {
    std::wstring testLcid;
    if (reg->Read(Zyr::kRootKeyPath, Jobs::kValueTestLcid, testLcid) == 0) lcidText = testLcid;
  }
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextLcid, lcidText.c_str());

  std::wstring displayName;
  const bool installed = GetVekDisplayName(*reg, displayName);
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Jobs::kTextVekInstallStatus, installed ? 1 : 0);
  return FormatQueryParams(guid, lcidText, installed);
}

CZYRCbHelper::CallerReads::CallerReads()
    : processIdToSessionId(::ProcessIdToSessionId),
      openProcessToken(::OpenProcessToken),
      getTokenInformation(::GetTokenInformation) {}

bool CZYRCbHelper::IsServiceCaller() { return IsServiceCaller(CallerReads()); }

// Unknown counts as a service: the caller's own context is the fallback
// start, and as an unidentified caller it could be SYSTEM in session 0.
bool CZYRCbHelper::IsServiceCaller(const CallerReads& reads) {
  DWORD session = 0;
  if (!reads.processIdToSessionId(::GetCurrentProcessId(), &session) || session == 0) return true;
  Halden::UniqueHandle token;
  if (!reads.openProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) return true;
  return IsServiceAccount(token.Get(), reads);
}

int CZYRCbHelper::LaunchWebConnect(const std::wstring& query) { return LaunchWebConnect(query, WebConnectOptions()); }

int CZYRCbHelper::LaunchWebConnect(const std::wstring& query, const WebConnectOptions& options) {
  try {
    std::wstring folder = options.folder;
    if (folder.empty() && !Halden::GetModuleDirectory(&folder, false)) folder.clear();
    const std::wstring container = ShortPath(folder + L"\\" + Jobs::kUiContainerFileName);
    const std::wstring plugIn = ShortPath(folder + L"\\" + Jobs::kWebConnectLibraryName);
    // Without a short form (a volume without 8.3 names) a path with a blank
    // would split into several arguments: it is passed quoted.
    const std::wstring plugInArgument = plugIn.find(L' ') == std::wstring::npos ? plugIn : L"\"" + plugIn + L"\"";
    const std::wstring parameters = Jobs::kUiContainerFirstArgument + plugInArgument + L" " + query;

    bool started = false;
    int result = StartContainer(container, parameters, 1, options, started);
    if (result == 0) return 0;
    // A container that ran and ended with an error is not started again; and
    // a service never starts it in its own context (as the service account,
    // in session 0), where the page would reach the web objects with the
    // service's rights.
    const bool service = options.isServiceCaller != nullptr ? options.isServiceCaller() : IsServiceCaller();
    if (!started && !service) {
      ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextUiContainerRetryCaller);
      result = StartContainer(container, parameters, 0, options, started);
      if (result == 0) return 0;
    }
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextUiContainerFailed, result);
    return result;
  } catch (...) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, Jobs::kTextUiContainerException);
    return 0;
  }
}
