/*
 * Turns three C entry points into calls on a CLocpick that lives for one call. Each logs its
 * arguments, rejects bad ones before the object is built, and passes on the result of the
 * selection. The work sits in a try block so that a C++ exception becomes kErrorException instead
 * of crossing the C boundary. DllMain stores the module handle and the log group name at process
 * attach, before an export can be called.
 */
#include "LocpickExports.h"

#include "Locpick.h"
#include "LocpickConstants.h"
#include "LocpickModule.h"
#include "log/Log.h"

namespace {

constexpr wchar_t kSeparator[] = L"--------------------------------";

// Keeps the low 32 bits to match %x: in a 64-bit process 0x7FF612345678 is logged as 0x12345678.
unsigned PointerValue(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(pointer)); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Locpick::SetLocpickModule(instance);
    SetLoggingNames(nullptr, Locpick::kLogGroupName, nullptr, nullptr, 0);
  }
  return TRUE;
}

DWORD WINAPI GetLCID(LCID* lcid) {
  try {
    ZYR_LOG(LOG_LEVEL_NORMAL, kSeparator);
    ZYR_LOG(LOG_LEVEL_NORMAL, L"GetLCID ...");
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"GetLCID(0x%x) called", PointerValue(lcid));
    if (lcid == nullptr) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"invalid parameter was passed in to GetLCID. Returning ERROR_INVALID_PARAMETER");
      return ERROR_INVALID_PARAMETER;
    }
    CLocpick locpick;
    return locpick._GetLCID(lcid);
  } catch (...) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"GetLCID caught an exception. Returning ERROR_UNHANDLED_EXCEPTION");
    return Locpick::kErrorException;
  }
}

DWORD WINAPI GetLCIDFromMap(LCID* lcid, const wchar_t* folder) {
  try {
    ZYR_LOG(LOG_LEVEL_NORMAL, kSeparator);
    ZYR_LOG(LOG_LEVEL_NORMAL, L"GetLCIDFromMap ...");
    // A null folder is logged as empty text, because this line runs before the parameter check.
    ZYR_LOGF2(LOG_LEVEL_NORMAL, L"GetLCIDFromMap(0x%x, %s)", PointerValue(lcid), folder != nullptr ? folder : L"");
    if (lcid == nullptr || folder == nullptr || folder[0] == L'\0') {
      ZYR_LOG(LOG_LEVEL_ERROR,
              L"invalid parameter was passed in to GetLCIDFromMap. Returning ERROR_INVALID_PARAMETER");
      return ERROR_INVALID_PARAMETER;
    }
    // CLocpick keeps the folder pointer without copying it; that holds because the object is
    // destroyed before the caller gets control back.
    CLocpick locpick(folder);
    return locpick._GetLCID(lcid);
  } catch (...) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"GetLCIDFromMap caught an exception. Returning ERROR_UNHANDLED_EXCEPTION");
    return Locpick::kErrorException;
  }
}

DWORD WINAPI GetLCIDForUvo(LCID* lcid, int* defaultUsed) {
  try {
    ZYR_LOG(LOG_LEVEL_NORMAL, kSeparator);
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"GetLCID(0x%x) called", PointerValue(lcid));
    // The flag is a reference for callers, but nothing stops a caller from
    // passing a null one.
    if (lcid == nullptr || defaultUsed == nullptr) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"invalid parameter was passed in to GetLCID. Returning ERROR_INVALID_PARAMETER");
      return ERROR_INVALID_PARAMETER;
    }
    CLocpick locpick;
    // The flag is bound as a reference here, so the null check has to come first.
    return locpick._GetLCIDForUvo(lcid, *defaultUsed);
  } catch (...) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"GetLCID caught an exception. Returning ERROR_UNHANDLED_EXCEPTION");
    return Locpick::kErrorException;
  }
}
