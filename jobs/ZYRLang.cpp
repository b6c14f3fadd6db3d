/*
 * Binds the library's lookup function and asks it at most twice, with the partner folder and then
 * with the core folder. getLocpickPath fills coreFolder_ on the way, so loadLocpick has to run
 * before the second lookup can use that folder. The function pointer is shared by the whole
 * process and set again at each successful load.
 */
#include "ZYRLang.h"

#include "JobsConstants.h"
#include "system/LibraryLoading.h"
#include "log/Log.h"
#include "config/ConfigConstants.h"

namespace {

using GetLCIDFromMapFunction = DWORD(WINAPI*)(LCID* lcid, const wchar_t* folder);

// One bound entry point per process.
GetLCIDFromMapFunction g_getLcidFromMap = nullptr;

}  // namespace

CZYRLang::CZYRLang(std::shared_ptr<CZYRSettings> settings)
    : settings_(settings ? settings : std::make_shared<CZYRSettings>(nullptr)) {}

CZYRLang::~CZYRLang() = default;

std::wstring CZYRLang::getLocpickPath() {
  coreFolder_.clear();
  settings_->GetCoreInstallDir(coreFolder_);
  return coreFolder_ + Zyr::kKeySeparator + Jobs::kLocpickLibraryName;
}

int CZYRLang::loadLocpick() {
  const std::wstring path = getLocpickPath();
  // An empty core folder gives a path without a drive, which the loader refuses.
  const HMODULE module = Halden::LoadLibraryByFullPath(path.c_str());
  if (module == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextLocpickLoadFailed);
    return ERROR_FILE_NOT_FOUND;
  }
  const auto function = reinterpret_cast<GetLCIDFromMapFunction>(::GetProcAddress(module, Jobs::kExportGetLCIDFromMap));
  if (function == nullptr) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextNoGetLCIDFromMap, static_cast<unsigned int>(::GetLastError()));
    return ERROR_FUNCTION_FAILED;
  }
  g_getLcidFromMap = function;
  return 0;
}

int CZYRLang::setLangmapPaths() {
  partnerFolder_.clear();
  if (settings_->GetPartnerFolder(partnerFolder_) != 0) {
    ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextNoPartnerPath);
    // A failed read may have left text behind; the lookup goes on with an empty folder instead of
    // stopping.
    partnerFolder_.clear();
  }
  return 0;
}

int CZYRLang::GetLcidFromLocpick(LCID* lcid) {
  if (loadLocpick() != 0) return ERROR_FUNCTION_FAILED;
  if (setLangmapPaths() != 0) return ERROR_FUNCTION_FAILED;
  // 0 from the library means success; any other answer falls through to the core folder's map.
  if (g_getLcidFromMap(lcid, partnerFolder_.c_str()) == 0) return 0;
  ZYR_LOG(LOG_LEVEL_NORMAL, Jobs::kTextNoPartnerLangmap);
  if (g_getLcidFromMap(lcid, coreFolder_.c_str()) == 0) return 0;
  ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextNoCoreLangmap);
  return ERROR_FUNCTION_FAILED;
}
