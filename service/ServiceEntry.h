#pragma once
// The process-wide service object and the two entry points that the SCM
// calls: ServiceMain (registered in the service table) and
// ServiceControlHandler (registered by ServiceMain).

#include <windows.h>

#include "WinServiceBase.h"

// Set by wmain before the dispatcher starts; read by ServiceMain and
// ServiceControlHandler. Returns once no ServiceMain or control-handler call
// still uses the object set before, so that the caller may destroy it.
void SetServiceObject(CWinServiceBase* service);
CWinServiceBase* GetServiceObject();

// Registers ServiceControlHandler under the service's name and runs the start
// sequence; returns at once, without any status report, when the
// registration fails.
void WINAPI ServiceMain(DWORD argc, LPWSTR* argv);

// Runs the sequence of a control on the calling (control-handler) thread.
// NO_ERROR for the controls it handles and for interrogate,
// ERROR_CALL_NOT_IMPLEMENTED for the others.
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, void* eventData, void* context);
