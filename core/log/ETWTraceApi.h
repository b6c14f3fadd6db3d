#pragma once
// ETWLogging::internal::ETWTraceApi: the classic ETW provider calls that the
// ETW logger makes. The logger takes them through this table so that a test
// can capture the events it sends and feed it control requests, which no
// trace session delivers where ETW is a stub.

#include <windows.h>
#include <evntrace.h>
#include <wmistr.h>

namespace ETWLogging {
namespace internal {

struct ETWTraceApi {
  ULONG(WINAPI* registerTraceGuids)(WMIDPREQUEST callback, PVOID context, LPCGUID controlGuid, ULONG guidCount,
                                    PTRACE_GUID_REGISTRATION traceGuids, LPCWSTR mofImagePath,
                                    LPCWSTR mofResourceName, PTRACEHANDLE registrationHandle);
  ULONG(WINAPI* unregisterTraceGuids)(TRACEHANDLE registrationHandle);
  ULONG(WINAPI* traceEvent)(TRACEHANDLE sessionHandle, PEVENT_TRACE_HEADER event);
  TRACEHANDLE(WINAPI* getTraceLoggerHandle)(PVOID buffer);
  UCHAR(WINAPI* getTraceEnableLevel)(TRACEHANDLE sessionHandle);
  ULONG(WINAPI* getTraceEnableFlags)(TRACEHANDLE sessionHandle);

  // The system's functions.
  static const ETWTraceApi& System();
};

}  // namespace internal
}  // namespace ETWLogging
