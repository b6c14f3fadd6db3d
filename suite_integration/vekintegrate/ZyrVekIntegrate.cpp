// ZyrVekIntegrate.dll: the framework's exports toward the maker's security
// suite. Every export returns a Win32 code; no exception leaves the library.

#include <windows.h>

#include <new>

#include "log/Log.h"
#include "SuiteIntegrationConstants.h"
#include "VekAutoDownload.h"
#include "VekState.h"

namespace {

// Runs an export's work and turns exceptions into codes: a failed allocation gives 8, anything
// else thrown gives 574. The exports have C linkage and their callers need not be C++, so new
// exports should go through here too.
template <typename Work>
int Guarded(Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return SuiteIntegration::kErrorException;
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The log names are set while the library loads, before a caller can reach an export that logs.
  if (reason == DLL_PROCESS_ATTACH) {
    SetLoggingNames(nullptr, SuiteIntegration::kLogGroupName, instance, nullptr, 0);
  }
  return TRUE;
}

// A null pointer is passed on as it is; the class method answers it with ERROR_INVALID_PARAMETER.
extern "C" int __stdcall IsVekAutoDownloadCompleted(int* completed) {
  return Guarded([&] { return CVekAutoDownload::IsVekAutoDownloadCompleted(completed); });
}

extern "C" int __stdcall IsAutodownloadMaxAttemptOver(int* maxAttemptOver) {
  return Guarded([&] { return CVekAutoDownload::IsAutodownloadMaxAttemptOver(maxAttemptOver); });
}

// Passes no limit, so the default of 7,200,000 ms applies and the calling thread may be held for
// up to two hours.
extern "C" int __stdcall RunVekAutoDownload() {
  return Guarded([] { return CVekAutoDownload::pfSchedulerSetAutoDownload(); });
}

extern "C" int __stdcall AddZyrIntoYomQueryparam() {
  return Guarded([] { return CVekState::AddZyrIntoQueryparam(); });
}

extern "C" int __stdcall UpdateOobeDoneState() {
  return Guarded([] { return CVekState::AddOobeDoneState(); });
}

extern "C" int __stdcall UpdateJEulaAcceptance() {
  return Guarded([] { return CVekState::UpdateJEulaState(); });
}
