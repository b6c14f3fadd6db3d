/*
 * Gets a handle to a named event by opening it or, failing that, creating it with an access list
 * for all accounts. The constructor does this once; Set, Reset and GetHandle then work on the
 * stored event_, which stays null if both attempts fail.
 */
#include "sync/SingleEventForAllUser.h"

#include "log/Log.h"
#include "sync/NotQuiteNullDacl.h"
#include "sync/SyncConstants.h"

CSingleEventForAllUser::CSingleEventForAllUser() : CSingleEventForAllUser(Zyr::SchedulerNotifyEvent) {}

Halden::UniqueHandle CSingleEventForAllUser::OpenExisting(const std::wstring& name, DWORD access) {
  return Halden::UniqueHandle(OpenEventW(access, FALSE, name.c_str()));
}

CSingleEventForAllUser::CSingleEventForAllUser(const std::wstring& name) {
  event_ = OpenExisting(name, EVENT_MODIFY_STATE | SYNCHRONIZE);
  if (event_) return;
  // Reached on any open failure, not just a missing name, so creation may fail as well.
  event_.Reset(_createEventForAllUser(name));
  if (event_) return;
  ZYR_LOGF2(LOG_LEVEL_ERROR, L"Process: %d : _createEventForAllUser failed, err :%d",
            static_cast<int>(GetCurrentProcessId()), static_cast<int>(GetLastError()));
}

CSingleEventForAllUser::~CSingleEventForAllUser() = default;

HANDLE CSingleEventForAllUser::_createEventForAllUser(const std::wstring& name) {
  NotQuiteNullDacl dacl;
  if (!dacl.Create()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error creating Dacl: ");
    // Restores the code kept by Create, which the log call may have changed, for the constructor's
    // own log line.
    SetLastError(dacl.LastError());
    return nullptr;
  }
  // Only the rights to set, reset and wait are asked for, so that an event
  // created by another process in the meantime is opened, not refused.
  return CreateEventExW(dacl.Attributes(), name.c_str(), CREATE_EVENT_MANUAL_RESET, EVENT_MODIFY_STATE | SYNCHRONIZE);
}

bool CSingleEventForAllUser::Set() { return event_ && SetEvent(event_.Get()); }

bool CSingleEventForAllUser::Reset() { return event_ && ResetEvent(event_.Get()); }

HANDLE CSingleEventForAllUser::GetHandle() const { return event_.Get(); }
