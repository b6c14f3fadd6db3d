/*
 * Maps each typed getter to lookups in CZYRRegConfig and turns the text found into a folder, a
 * path, a number or a flag. Install folders come from the root key, the database values from CORE,
 * and most other settings from the partner lookup. Number and flag getters all pass through
 * GetPartnerNumberOrDefault, which reads the text and then takes either the default or the result
 * of TextToNumber. Only the result code tells whether a number was found, because the output is
 * filled either way.
 */
#include "config/ZYRSettings.h"

#include <climits>

#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"

CZYRSettings::CZYRSettings(std::shared_ptr<CZYRRegConfig> config)
    : config_(config ? std::move(config) : std::make_shared<CZYRRegConfig>()) {}

CZYRSettings::~CZYRSettings() = default;

// Skips white space, takes at most one sign, then gathers digits. " 42abc" gives 42, "-7" gives
// -7, and "+ 5" gives 0 because the blank after the sign ends the scan.
int CZYRSettings::TextToNumber(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  long long magnitude = 0;
  // The cast comes before the negation because -INT_MIN does not fit in an int. The negative limit
  // is 2147483648, one more than INT_MAX, so that INT_MIN itself can be reached.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - L'0');
    // Clamping after each digit keeps magnitude at 2147483648 or below, so the next multiplication
    // by 10 cannot overflow a long long. "2147483648" becomes 2147483647, and "-2147483649"
    // becomes INT_MIN.
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int CZYRSettings::GetCoreInstallDir(std::wstring& dir) {
  return config_->GetRootSetting(Zyr::kValueCoreInstallDir, dir);
}

// Hands an empty stored text back as a success; GetPartnerFolder, which builds on the same value,
// refuses it.
int CZYRSettings::GetPartnerInstallDir(std::wstring& dir) {
  return config_->GetRootSetting(Zyr::kValuePartnerInstallDir, dir);
}

int CZYRSettings::GetPartnerFolder(std::wstring& folder) {
  std::wstring affid;
  if (config_->GetAffid(affid) != ERROR_SUCCESS) return ERROR_CANTREAD;
  std::wstring installDir;
  const int result = config_->GetRootSetting(Zyr::kValuePartnerInstallDir, installDir);
  if (result != ERROR_SUCCESS) return result;
  // A path is never formed from an empty folder ("\<Affid>" would name a
  // folder at the root of the current drive).
  if (installDir.empty()) return ERROR_CANTREAD;
  folder = installDir + Zyr::kKeySeparator + affid;
  return ERROR_SUCCESS;
}

int CZYRSettings::GetDatabaseFilePath(std::wstring& path) {
  std::wstring folder;
  int result = config_->GetCoreSetting(Zyr::kValueDBPath, folder);
  // Turns a stored but empty folder into an error, so that both failures share the branch that
  // clears path.
  if (result == ERROR_SUCCESS && folder.empty()) result = ERROR_CANTREAD;
  if (result != ERROR_SUCCESS) {
    // Without its folder the store must not fall back to "\zyrdata.dat" at
    // the root of the current drive.
    path.clear();
    return result;
  }
  path = folder + Zyr::kKeySeparator + Zyr::kStoreFileName;
  return ERROR_SUCCESS;
}

// The buffer type selects the binary overload, and without a subkey CORE is read just once.
int CZYRSettings::GetDatabaseKeyBlob(CYXReg::ByteBuffer& blob) {
  return config_->GetCoreSetting(Zyr::kValueDataStore, blob);
}

int CZYRSettings::GetAffid(std::wstring& affid) { return config_->GetAffid(affid); }

int CZYRSettings::GetPartnerGuid(std::wstring& guid) {
  return config_->GetPartnerSetting(Zyr::kValuePartnerGuid, guid);
}

int CZYRSettings::GetRuqInstruAppID(std::wstring& appId) {
  return config_->GetPartnerSetting(Zyr::kValueRuqInstruAppID, appId);
}

int CZYRSettings::GetSchedulerBootWaitInSec(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueSchedulerBootWaitInSec, seconds, Zyr::kDefaultSchedulerBootWaitInSec);
}

int CZYRSettings::GetSchedulerPostOobeWaitInSec(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueSchedulerPostOobeWaitInSec, seconds,
                                   Zyr::kDefaultSchedulerPostOobeWaitInSec);
}

int CZYRSettings::GetFirstProductUpdateWait(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueFirstProductUpdateWait, seconds, Zyr::kDefaultFirstProductUpdateWait);
}

int CZYRSettings::GetProductUpdateFrequency(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueProductUpdateFrequency, seconds, Zyr::kDefaultProductUpdateFrequency);
}

int CZYRSettings::GetFirstAlertWait(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueFirstAlertWait, seconds, Zyr::kDefaultFirstAlertWait);
}

int CZYRSettings::GetAlertFrequency(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueAlertFrequency, seconds, Zyr::kDefaultAlertFrequency);
}

int CZYRSettings::GetFirstAutoDownloadCheckWait(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueFirstAutoDownloadCheckWait, seconds,
                                   Zyr::kDefaultFirstAutoDownloadCheckWait);
}

int CZYRSettings::GetAutoDownloadCheckFrequency(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueAutoDownloadCheckFrequency, seconds,
                                   Zyr::kDefaultAutoDownloadCheckFrequency);
}

int CZYRSettings::GetMaxAutoDownloadAttempts(int& attempts) {
  return GetPartnerNumberOrDefault(Zyr::kValueMaxAutoDownloadAttempts, attempts, Zyr::kDefaultMaxAutoDownloadAttempts);
}

int CZYRSettings::GetMaxVekDownloadAttempts(int& attempts) {
  return GetPartnerNumberOrDefault(Zyr::kValueMaxVekDownloadAttempts, attempts, Zyr::kDefaultMaxVekDownloadAttempts);
}

int CZYRSettings::GetFirstVekDownloadWait(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueFirstVekDownloadWait, seconds, Zyr::kDefaultFirstVekDownloadWait);
}

int CZYRSettings::GetDownloadZyrVekFrequency(int& seconds) {
  return GetPartnerNumberOrDefault(Zyr::kValueDownloadZyrVekFrequency, seconds, Zyr::kDefaultDownloadZyrVekFrequency);
}

// Flags are not reduced to 0 or 1: a stored "2" arrives as 2, and a text without digits such as
// "yes" as 0, not as the default.
int CZYRSettings::GetUninstallWhenVekUninstalled(int& flag) {
  return GetPartnerNumberOrDefault(Zyr::kValueUninstallWhenVEKUninstalled, flag, Zyr::kDefaultFlag);
}

int CZYRSettings::GetUninstallOnTPSoftwareDetection(int& flag) {
  return GetPartnerNumberOrDefault(Zyr::kValueUninstallOnTPSoftwareDetection, flag, Zyr::kDefaultFlag);
}

int CZYRSettings::GetCommonBuild(int& flag) {
  return GetPartnerNumberOrDefault(Zyr::kValueCommonBuild, flag, Zyr::kDefaultFlag);
}

int CZYRSettings::GetDownloadZyrVek(int& flag) {
  return GetPartnerNumberOrDefault(Zyr::kValueDownloadZyrVek, flag, Zyr::kDefaultFlag);
}

// Passes the caller's string straight to the lookup, so a preset value survives a miss;
// GetPartnerStringOrDefault overwrites it instead.
int CZYRSettings::GetPartnerString(const std::wstring& valueName, std::wstring& value) {
  return config_->GetPartnerSetting(valueName, value);
}

// A missing value and a stored "0" both give 0; the result code tells them apart.
int CZYRSettings::GetPartnerNumber(const std::wstring& valueName, int& value) {
  return GetPartnerNumberOrDefault(valueName, value, 0);
}

int CZYRSettings::EnumPartnerSettings(std::map<std::wstring, std::wstring>& values) {
  return config_->EnumPartnerValues(values);
}

int CZYRSettings::GetAppInstallPath(const std::wstring& appName, std::wstring& path) {
  return config_->GetAppsSetting(appName, Zyr::kValueInstallPath, path);
}

int CZYRSettings::GetJEula(int& flag) { return GetPartnerNumberOrDefault(Zyr::kValueJEula, flag, Zyr::kDefaultFlag); }

int CZYRSettings::GetOemMode(int& flag) {
  return GetPartnerNumberOrDefault(Zyr::kValueOemMode, flag, Zyr::kDefaultFlag);
}

int CZYRSettings::GetPartnerStringOrDefault(const std::wstring& valueName, std::wstring& value,
                                            const std::wstring& defaultValue) {
  std::wstring text;
  const int result = config_->GetPartnerSetting(valueName, text);
  // text starts empty and a failed read leaves it so, which lets one test cover a missing and an
  // empty value. An empty text in the partner key therefore gives the default with result 0,
  // without OEM or CORE being asked.
  value = text.empty() ? defaultValue : text;
  return result;
}

int CZYRSettings::GetPartnerNumberOrDefault(const std::wstring& valueName, int& value, int defaultValue) {
  std::wstring text;
  const int result = config_->GetPartnerSetting(valueName, text);
  // Only an empty text selects the default. With a default of 30, a missing value gives 30 and an
  // error result, "45" gives 45, and "abc" gives 0.
  value = text.empty() ? defaultValue : TextToNumber(text);
  return result;
}
