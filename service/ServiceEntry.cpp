#include "ServiceEntry.h"

#include <atomic>

namespace {

std::atomic<CWinServiceBase*> g_service{nullptr};
// Held shared by every ServiceMain and control-handler call from before it
// reads the service object until it is done with it, so that SetServiceObject
// can wait for every call that may still use the object it replaces.
SRWLOCK g_calls = SRWLOCK_INIT;

class ServiceCall {
 public:
  ServiceCall() { AcquireSRWLockShared(&g_calls); }
  ~ServiceCall() { ReleaseSRWLockShared(&g_calls); }
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;
};

}  // namespace

void SetServiceObject(CWinServiceBase* service) {
  g_service = service;
  // The dispatcher returns as soon as stopped is reported, while the call
  // that reported it may still be on its way out of the object.
  AcquireSRWLockExclusive(&g_calls);
  ReleaseSRWLockExclusive(&g_calls);
}

CWinServiceBase* GetServiceObject() { return g_service; }

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  ServiceCall call;
  CWinServiceBase* service = g_service;
  if (service == nullptr) return;
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(service->GetName().c_str(), ServiceControlHandler, nullptr);
  if (handle == nullptr) return;
  service->SetStatusHandle(handle);
  service->_start(argc, argv);
}

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, void* eventData, void* context) {
  ServiceCall call;
  CWinServiceBase* service = g_service;
  if (service == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      service->_stop();
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      service->_pause();
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      service->_continue();
      return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN:
      service->_shutdown();
      return NO_ERROR;
    case SERVICE_CONTROL_POWEREVENT:
      service->_powerEvent(eventType, eventData);
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
      service->_sessionChange();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}
