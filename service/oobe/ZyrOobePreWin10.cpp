/*
 * Detects the end of OOBE from one registry value and reports it through the caller's event. Start
 * arms a change notification on the key and then reads the value: if setup is already complete it
 * sets the event itself, otherwise the pending notification does so later. stateKey_ has to stay
 * open while the wait lasts, and Stop ends the wait by closing it. The mutex keeps Start and Stop
 * from changing that key at the same time.
 */
#include "oobe/ZyrOobePreWin10.h"

#include "log/Log.h"
#include "system/ScopeExit.h"
#include "oobe/OobeConstants.h"
#include "config/YXReg.h"

using namespace Zyr::Service;

CZyrOobePreWin10::CZyrOobePreWin10() : CZyrOobePreWin10(kSetupStateKeyPath) {}

CZyrOobePreWin10::CZyrOobePreWin10(const std::wstring& stateKeyPath)
    : stateKeyPath_(stateKeyPath), lock_(CreateMutexW(nullptr, FALSE, nullptr)) {}

CZyrOobePreWin10::~CZyrOobePreWin10() = default;

DWORD CZyrOobePreWin10::Start(HANDLE* event) {
  if (event == nullptr || *event == nullptr) return ERROR_INVALID_PARAMETER;
  WaitForSingleObject(lock_.Get(), INFINITE);
  auto release = Halden::MakeScopeExit([this] { ReleaseMutex(lock_.Get()); });

  // The notification is armed before the value is read, so a write that lands
  // between the two still sets the event; and the key is opened in the 64-bit
  // view, the same view IsOobeComplete reads, so the notification watches the
  // value that is read.
  ZYR_LOG(LOG_LEVEL_NORMAL, L"PreWindows10: Register for callback");
  // A repeated Start drops the earlier watch here, so at most one key is open for notification.
  stateKey_.Close();
  if (stateKey_.Open(HKEY_LOCAL_MACHINE, stateKeyPath_.c_str(), KEY_QUERY_VALUE | KEY_NOTIFY | KEY_WOW64_64KEY) !=
      ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"PreWindows10: Cant open registry key: %s", stateKeyPath_.c_str());
    return ERROR_CANTOPEN;
  }
  // The call returns at once and the notification fires a single time, for a value written
  // anywhere at or below the key. A set event therefore means that something changed, not that
  // OOBE is over; IsOobeComplete tells which.
  if (stateKey_.NotifyChangeKeyValue(TRUE, REG_NOTIFY_CHANGE_LAST_SET, *event, TRUE) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"PreWindows10: Cant open registry for notification key: %s", stateKeyPath_.c_str());
    return ERROR_CANTOPEN;
  }
  if (IsOobeComplete()) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"PreWindows10: Machine already through oobe , no waiting required");
    stateKey_.Close();
    SetEvent(*event);
    return ERROR_SUCCESS;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"PreWindows10: We are now waiting for a change in state");
  return ERROR_SUCCESS;
}

DWORD CZyrOobePreWin10::Stop() {
  WaitForSingleObject(lock_.Get(), INFINITE);
  ZYR_LOG(LOG_LEVEL_NORMAL, L"PreWindows10: process end oobe check");
  stateKey_.Close();
  ReleaseMutex(lock_.Get());
  return ERROR_SUCCESS;
}

BOOL CZyrOobePreWin10::IsOobeComplete() {
  CYXReg reg;
  std::wstring state;
  // A missing or unreadable value counts as not complete.
  if (reg.Read(stateKeyPath_, kImageStateValueName, state) != 0) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"PreWindows10: Cant open state key: %s", stateKeyPath_.c_str());
    return FALSE;
  }
  if (state == kImageStateComplete) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"PreWindows10: OOBE state is completed in registry");
    return TRUE;
  }
  ZYR_LOGF2(LOG_LEVEL_NORMAL, L"PreWindows10: OOBE state flag not in correct state.  Required %s, Current %s",
            kImageStateComplete, state.c_str());
  return FALSE;
}
