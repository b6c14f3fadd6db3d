#pragma once
// CZYRSettings: the typed view of the framework's configuration. Each getter
// knows its value name, where it is read from, its type and its built-in
// default. Nothing is cached and nothing is written.
//
// Getters return the result of their lookup (0 found; 87, 1011, 1012 as
// CZYRRegConfig). Number getters read text values (REG_SZ) of the partner
// lookup and convert them like _wtoi; they fill their output in every case
// (the default when no non-empty text was found), so 1012 together with a
// valid default is normal.

#include <map>
#include <memory>
#include <string>

#include "config/ZYRConfig.h"

class CZYRSettings {
 public:
  // A null configuration is replaced by one of its own.
  explicit CZYRSettings(std::shared_ptr<CZYRRegConfig> config);
  CZYRSettings(const CZYRSettings&) = delete;
  CZYRSettings& operator=(const CZYRSettings&) = delete;
  virtual ~CZYRSettings();

  virtual int GetCoreInstallDir(std::wstring& dir);
  virtual int GetPartnerInstallDir(std::wstring& dir);
  // PartnerInstallDir + "\" + Affid. 1012 when the Affid cannot be read; the
  // folder's own error when it is missing or empty. Output untouched on error.
  virtual int GetPartnerFolder(std::wstring& folder);
  // DBPath + "\" + "zyrdata.dat". When DBPath is missing or empty the output
  // is cleared and the lookup's error (1012 for an empty value) is returned.
  virtual int GetDatabaseFilePath(std::wstring& path);
  // The CORE value DataStore as stored (the buffer's size is its length).
  virtual int GetDatabaseKeyBlob(CYXReg::ByteBuffer& blob);
  virtual int GetAffid(std::wstring& affid);
  virtual int GetPartnerGuid(std::wstring& guid);
  virtual int GetRuqInstruAppID(std::wstring& appId);
  virtual int GetSchedulerBootWaitInSec(int& seconds);
  virtual int GetSchedulerPostOobeWaitInSec(int& seconds);
  virtual int GetFirstProductUpdateWait(int& seconds);
  virtual int GetProductUpdateFrequency(int& seconds);
  virtual int GetFirstAlertWait(int& seconds);
  virtual int GetAlertFrequency(int& seconds);
  virtual int GetFirstAutoDownloadCheckWait(int& seconds);
  virtual int GetAutoDownloadCheckFrequency(int& seconds);
  virtual int GetMaxAutoDownloadAttempts(int& attempts);
  virtual int GetMaxVekDownloadAttempts(int& attempts);
  virtual int GetFirstVekDownloadWait(int& seconds);
  virtual int GetDownloadZyrVekFrequency(int& seconds);
  virtual int GetUninstallWhenVekUninstalled(int& flag);
  virtual int GetUninstallOnTPSoftwareDetection(int& flag);
  virtual int GetCommonBuild(int& flag);
  virtual int GetDownloadZyrVek(int& flag);
  // Output untouched when not found.
  virtual int GetPartnerString(const std::wstring& valueName, std::wstring& value);
  // Default 0.
  virtual int GetPartnerNumber(const std::wstring& valueName, int& value);
  // All values of the partner key only.
  virtual int EnumPartnerSettings(std::map<std::wstring, std::wstring>& values);
  // InstallPath under APPS\<appName>, then CORE.
  virtual int GetAppInstallPath(const std::wstring& appName, std::wstring& path);
  virtual int GetJEula(int& flag);
  virtual int GetOemMode(int& flag);
  // An empty or missing text yields the default.
  virtual int GetPartnerStringOrDefault(const std::wstring& valueName, std::wstring& value,
                                        const std::wstring& defaultValue);
  virtual int GetPartnerNumberOrDefault(const std::wstring& valueName, int& value, int defaultValue);

  // _wtoi's conversion: optional leading white space and sign, decimal
  // digits up to the first other character; no digits give 0. Out-of-range
  // values saturate at INT_MIN / INT_MAX.
  static int TextToNumber(const std::wstring& text);

 private:
  std::shared_ptr<CZYRRegConfig> config_;
};
