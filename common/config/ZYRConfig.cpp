/*
 * Turns a setting name into registry reads, trying keys from the most specific to the most general
 * until one read succeeds. Partner lookups resolve the Affid first, then pass through
 * GetOemSetting into ReadCoreValue; application lookups go from their own key straight to
 * ReadCoreValue. The path builders only join strings, and every read goes through the shared
 * accessor reg_. The success of a read decides, not its content, so an empty text stored in an
 * earlier key hides a value in a later one.
 */
#include "config/ZYRConfig.h"

#include "log/Log.h"
#include "config/ConfigConstants.h"

namespace {

// Joins the optional subkey: "A" and "B" give "A\B", while an empty sub leaves "A" without a
// trailing separator. The result is a separate string, so a caller may assign it to the very
// string that sub refers to.
std::wstring WithSub(const wchar_t* path, const std::wstring& sub) {
  std::wstring result(path);
  if (!sub.empty()) result.append(Zyr::kKeySeparator).append(sub);
  return result;
}

}  // namespace

CZYRRegConfig::CZYRRegConfig() : reg_(std::make_shared<CYXReg>()) {}

// The null test runs before the move, so reg_ always points to an accessor and the lookups use it
// without a check.
CZYRRegConfig::CZYRRegConfig(std::shared_ptr<CYXReg> reg) : reg_(reg ? std::move(reg) : std::make_shared<CYXReg>()) {}

CZYRRegConfig::~CZYRRegConfig() = default;

int CZYRRegConfig::GetPartnerSetting(const std::wstring& valueName, std::wstring& value, const std::wstring& sub) {
  if (valueName.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid arguments");
    return ERROR_INVALID_PARAMETER;
  }
  std::wstring affid;
  // Without an Affid the lookup ends here: OEM and CORE are not tried, and whatever error GetAffid
  // gave is reported as ERROR_CANTREAD.
  if (GetAffid(affid) != ERROR_SUCCESS) return ERROR_CANTREAD;

  // The Affid "0" selects no partner key: the path stays empty, so the value
  // is looked for on the root key itself, where framework values never stand,
  // and the lookup goes on.
  std::wstring partnerPath;
  // A value missing from the partner's subkey is not looked for in the partner's key itself; the
  // lookup goes on to OEM.
  if (affid != Zyr::kNoPartnerAffid) GetPartnerKeyPath(affid, partnerPath, sub);
  if (reg_->Read(partnerPath, valueName, value) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return GetOemSetting(valueName, sub, value);
}

int CZYRRegConfig::GetAppsSetting(const std::wstring& appName, const std::wstring& valueName, std::wstring& value,
                                  const std::wstring& sub) {
  if (appName.empty() || valueName.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid arguments");
    return ERROR_INVALID_PARAMETER;
  }
  std::wstring appsPath;
  GetAppsKeyPath(appName, sub, appsPath);
  if (reg_->Read(appsPath, valueName, value) == ERROR_SUCCESS) return ERROR_SUCCESS;
  // Neither the partner key nor OEM takes part here. With sub "S" the order is the application's
  // S, CORE\S, then CORE.
  return ReadCoreValue(valueName, sub, value);
}

int CZYRRegConfig::GetCoreSetting(const std::wstring& valueName, CYXReg::ByteBuffer& value, const std::wstring& sub) {
  if (valueName.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid arguments");
    return ERROR_INVALID_PARAMETER;
  }
  return ReadCoreBinaryValue(valueName, sub, value);
}

int CZYRRegConfig::GetCoreSetting(const std::wstring& valueName, std::wstring& value, const std::wstring& sub) {
  if (valueName.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid arguments");
    return ERROR_INVALID_PARAMETER;
  }
  return ReadCoreValue(valueName, sub, value);
}

int CZYRRegConfig::GetRootSetting(const std::wstring& valueName, std::wstring& value, const std::wstring& sub) {
  if (valueName.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid arguments");
    return ERROR_INVALID_PARAMETER;
  }
  return ReadRootValue(valueName, sub, value);
}

int CZYRRegConfig::GetAffid(std::wstring& affid) {
  std::wstring path;
  GetPartnerRootPath(path);
  if (reg_->Read(path, Zyr::kValueAffid, affid) == ERROR_SUCCESS) return ERROR_SUCCESS;
  GetCoreKeyPath(L"", path);
  return reg_->Read(path, Zyr::kValueAffid, affid);
}

int CZYRRegConfig::EnumPartnerValues(std::map<std::wstring, std::wstring>& values, const std::wstring& sub) {
  std::wstring affid;
  if (GetAffid(affid) != ERROR_SUCCESS) return ERROR_CANTREAD;
  std::wstring path;
  GetPartnerKeyPath(affid, path, sub);
  // An unopened key is also reported as ERROR_CANTREAD, and entries gathered before an enumeration
  // error may remain in values.
  if (reg_->EnumRegKeyValues(path, values) != ERROR_SUCCESS) return ERROR_CANTREAD;
  return ERROR_SUCCESS;
}

int CZYRRegConfig::GetPartnerKeyPath(const std::wstring& affid, std::wstring& path, const std::wstring& sub) {
  std::wstring partner(Zyr::kPartnerKeyPath);
  partner.append(Zyr::kKeySeparator).append(affid);
  path = WithSub(partner.c_str(), sub);
  return ERROR_SUCCESS;
}

int CZYRRegConfig::GetPartnerRootPath(std::wstring& path) {
  path = Zyr::kPartnerKeyPath;
  return ERROR_SUCCESS;
}

int CZYRRegConfig::GetRootKeyPath(const std::wstring& sub, std::wstring& path) {
  path = WithSub(Zyr::kRootKeyPath, sub);
  return ERROR_SUCCESS;
}

int CZYRRegConfig::GetCoreKeyPath(const std::wstring& sub, std::wstring& path) {
  path = WithSub(Zyr::kCoreKeyPath, sub);
  return ERROR_SUCCESS;
}

int CZYRRegConfig::GetOemKeyPath(const std::wstring& sub, std::wstring& path) {
  path = WithSub(Zyr::kOemKeyPath, sub);
  return ERROR_SUCCESS;
}

int CZYRRegConfig::GetAppsKeyPath(const std::wstring& appName, const std::wstring& sub, std::wstring& path) {
  std::wstring apps(Zyr::kAppsKeyPath);
  apps.append(Zyr::kKeySeparator).append(appName);
  path = WithSub(apps.c_str(), sub);
  return ERROR_SUCCESS;
}

int CZYRRegConfig::GetOemSetting(const std::wstring& valueName, const std::wstring& sub, std::wstring& value) {
  std::wstring oemPath;
  GetOemKeyPath(L"", oemPath);
  if (reg_->Read(oemPath, valueName, value) == ERROR_SUCCESS) return ERROR_SUCCESS;
  // The error of the failed OEM read is dropped; the caller gets the outcome of the CORE step.
  return ReadCoreValue(valueName, sub, value);
}

int CZYRRegConfig::ReadRootValue(const std::wstring& valueName, const std::wstring& sub, std::wstring& value) {
  std::wstring path;
  GetRootKeyPath(sub, path);
  const int result = reg_->Read(path, valueName, value);
  // With an empty sub the key itself was just read, so a second read would only repeat it. With a
  // subkey, the outcome of the fallback replaces this one: 1011 for a missing subkey becomes 0
  // when the key itself holds the value.
  if (result == ERROR_SUCCESS || sub.empty()) return result;
  GetRootKeyPath(L"", path);
  return reg_->Read(path, valueName, value);
}

int CZYRRegConfig::ReadCoreBinaryValue(const std::wstring& valueName, const std::wstring& sub,
                                       CYXReg::ByteBuffer& value) {
  std::wstring path;
  GetCoreKeyPath(sub, path);
  const int result = reg_->Read(path, valueName, value);
  if (result == ERROR_SUCCESS || sub.empty()) return result;
  GetCoreKeyPath(L"", path);
  return reg_->Read(path, valueName, value);
}

int CZYRRegConfig::ReadCoreValue(const std::wstring& valueName, const std::wstring& sub, std::wstring& value) {
  std::wstring path;
  GetCoreKeyPath(sub, path);
  const int result = reg_->Read(path, valueName, value);
  if (result == ERROR_SUCCESS || sub.empty()) return result;
  GetCoreKeyPath(L"", path);
  return reg_->Read(path, valueName, value);
}
