/*
 * Hands out one constant table of the platform's tracing functions, which stays valid for loggers
 * that keep a reference.
 */
#include "log/ETWTraceApi.h"

namespace ETWLogging {
namespace internal {

const ETWTraceApi& ETWTraceApi::System() {
  static const ETWTraceApi api = {
      &::RegisterTraceGuidsW, &::UnregisterTraceGuids, &::TraceEvent,
      &::GetTraceLoggerHandle, &::GetTraceEnableLevel, &::GetTraceEnableFlags,
  };
  return api;
}

}  // namespace internal
}  // namespace ETWLogging
