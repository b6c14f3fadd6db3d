#include "ServiceEntry.h"

#include <atomic>

namespace {

std::atomic<CWinServiceBase*> g_service{nullptr};

}  // namespace

void SetServiceObject(CWinServiceBase* service) { g_service = service; }

CWinServiceBase* GetServiceObject() { return g_service; }

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  CWinServiceBase* service = g_service;
  if (service == nullptr) return;
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(service->GetName().c_str(), ServiceControlHandler, nullptr);
  if (handle == nullptr) return;
  service->SetStatusHandle(handle);
  service->_start(argc, argv);
}

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, void* eventData, void* context) {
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
