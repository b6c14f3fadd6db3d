/*
 * Lets the jobs call the suite integration library without linking to it. A public proxy passes an
 * export name and a log text to one of two helpers, which load the module if necessary, look the
 * name up and return the export's result as an int. The module handle is the state they share:
 * null means not loaded, so a proxy called after FreeDLL loads the library again.
 */
#include "ZyrVekIntegrate.h"

#include "system/FileHelpers.h"
#include "JobsConstants.h"
#include "system/LibraryLoading.h"
#include "log/Log.h"
#include "config/ConfigConstants.h"

namespace {

using OutExport = DWORD(WINAPI*)(int*);
using PlainExport = DWORD(WINAPI*)();

}  // namespace

CZYRVekIntegrate::CZYRVekIntegrate() = default;

CZYRVekIntegrate::CZYRVekIntegrate(const std::wstring& folder) : folder_(folder) {}

bool CZYRVekIntegrate::LoadDLL() {
  // Repeated calls stop here and do not raise the library's reference count, so the single
  // FreeLibrary in FreeDLL matches the single load. A failed load is not remembered, and the next
  // proxy call tries again.
  if (module_ != nullptr) return true;
  std::wstring folder = folder_;
  // The fallback works on a local copy; folder_ stays empty and the program's folder is looked up
  // again on a later load.
  if (folder.empty() && !Halden::GetModuleDirectory(&folder, false)) folder.clear();
  // Without a folder the name alone is refused by the full-path loader.
  const std::wstring path = folder.empty() ? std::wstring(Jobs::kVekIntegrateLibraryName)
                                           : folder + Zyr::kKeySeparator + Jobs::kVekIntegrateLibraryName;
  module_ = Halden::LoadLibraryByFullPath(path.c_str());
  if (module_ == nullptr) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextVekLoadFailed, static_cast<int>(::GetLastError()));
    return false;
  }
  return true;
}

void CZYRVekIntegrate::FreeDLL() {
  if (module_ == nullptr) return;
  ::FreeLibrary(module_);
  // Without the reset, LoadDLL would report the freed module as loaded and the next lookup would
  // use a stale handle.
  module_ = nullptr;
}

int CZYRVekIntegrate::CallWithOut(const char* exportName, const wchar_t* missingText, int* out) {
  if (!LoadDLL()) return ERROR_INVALID_HANDLE;
  // The lookup checks the name alone, so the function type has to match the export's real
  // signature and calling convention. The out pointer is passed on unchecked, and it is not
  // touched when the load or the lookup fails.
  const auto function = reinterpret_cast<OutExport>(::GetProcAddress(module_, exportName));
  if (function == nullptr) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, missingText, static_cast<int>(::GetLastError()));
    return ERROR_INVALID_FUNCTION;
  }
  return static_cast<int>(function(out));
}

int CZYRVekIntegrate::CallWithoutArgument(const char* exportName, const wchar_t* missingText) {
  if (!LoadDLL()) return ERROR_INVALID_HANDLE;
  const auto function = reinterpret_cast<PlainExport>(::GetProcAddress(module_, exportName));
  if (function == nullptr) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, missingText, static_cast<int>(::GetLastError()));
    return ERROR_INVALID_FUNCTION;
  }
  return static_cast<int>(function());
}

int CZYRVekIntegrate::IsVekAutoDownloadCompleted(int* completed) {
  return CallWithOut(Jobs::kExportIsVekAutoDownloadCompleted, Jobs::kTextNoIsVekAutoDownloadCompleted, completed);
}

int CZYRVekIntegrate::IsAutodownloadMaxAttemptOver(int* over) {
  return CallWithOut(Jobs::kExportIsAutodownloadMaxAttemptOver, Jobs::kTextNoIsAutodownloadMaxAttemptOver, over);
}

int CZYRVekIntegrate::AddZyrIntoYomQueryparam() {
  return CallWithoutArgument(Jobs::kExportAddZyrIntoYomQueryparam, Jobs::kTextNoAddZyrIntoYomQueryparam);
}

int CZYRVekIntegrate::UpdateOobeDoneState() {
  return CallWithoutArgument(Jobs::kExportUpdateOobeDoneState, Jobs::kTextNoUpdateOobeDoneState);
}

int CZYRVekIntegrate::UpdateJEulaAcceptance() {
  return CallWithoutArgument(Jobs::kExportUpdateJEulaAcceptance, Jobs::kTextNoUpdateJEulaAcceptance);
}

int CZYRVekIntegrate::RunVekAutoDownload() {
  return CallWithoutArgument(Jobs::kExportRunVekAutoDownload, Jobs::kTextNoRunVekAutoDownload);
}
