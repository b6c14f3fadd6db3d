// The exports of the UI-container plug-in. The container is a foreign
// program: no exception may leave an export, and a missing object is
// refused rather than dereferenced.

#include <windows.h>
#include <objbase.h>

#include <new>

#include "log/Log.h"
#include "WebUiConstants.h"
#include "ZYRStartUp.h"

namespace {

struct LoggingGroupSetter {
  LoggingGroupSetter() { SetLoggingNames(nullptr, WebUi::kLogGroupName, nullptr, nullptr, 0); }
};
const LoggingGroupSetter g_loggingGroup;

// The application's operation called once at start (26th entry).
constexpr int kApplicationStart = 25;
using ApplicationStartFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown* self, LONG value);

}  // namespace

extern "C" {

UINT WINAPI OnAppInit(IUnknown* application) {
  if (application == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kNullApplication);
    return WebUi::kNullHostObjectResult;
  }
  reinterpret_cast<ApplicationStartFn>((*reinterpret_cast<void***>(application))[kApplicationStart])(application, 0);
  return 0;
}

UINT WINAPI OnBrowserInit(IUnknown* container, IUnknown* browser) {
  if (container == nullptr || browser == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kNullHostObjects);
    return WebUi::kNullHostObjectResult;
  }
  try {
    CZYRStartUp::SetHostObjects(container, browser);
    if (FAILED(CZYRStartUp::AddWebObjects())) {
      ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kAddWebObjectsFailed);
      return 0;
    }
    return CZYRStartUp::InvokeStartURL();
  } catch (...) {
    ZYR_LOGF2(LOG_LEVEL_ERROR, WebUi::kExportExceptionFormat, L"OnBrowserInit",
              static_cast<int>(WebUi::kExportFailedResult));
    return WebUi::kExportFailedResult;
  }
}

// Shutdown and abort.
UINT WINAPI OnAppAbort(void*, void*) {
  CZYRStartUp::ReleaseWebObjects();
  return 0;
}

}  // extern "C"
