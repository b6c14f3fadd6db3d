#pragma once
// CZYRRegConfig: the framework's configuration keys under
// SOFTWARE\Ombrix Security\ZYR and the lookup order of a setting: the current
// partner's key (PARTNER\<Affid>), then OEM, then CORE. Nothing is cached;
// every lookup reads the registry afresh.
//
// "sub" is an optional subkey: when not empty, "\" + sub is appended to the
// key path. Results: 0 found; 87 empty name; 1011 / 1012 as CYXReg. A value
// missing from every key of a lookup leaves the output unchanged.

#include <map>
#include <memory>
#include <string>

#include "config/YXReg.h"

class CZYRRegConfig {
 public:
  // Reads through a CYXReg of its own (HKEY_LOCAL_MACHINE).
  CZYRRegConfig();
  // Reads through the given accessor; its root decides where the framework's
  // key tree is looked for.
  explicit CZYRRegConfig(std::shared_ptr<CYXReg> reg);
  CZYRRegConfig(const CZYRRegConfig&) = delete;
  CZYRRegConfig& operator=(const CZYRRegConfig&) = delete;
  virtual ~CZYRRegConfig();

  virtual int GetPartnerSetting(const std::wstring& valueName, std::wstring& value, const std::wstring& sub = L"");
  virtual int GetAppsSetting(const std::wstring& appName, const std::wstring& valueName, std::wstring& value,
                             const std::wstring& sub = L"");
  virtual int GetCoreSetting(const std::wstring& valueName, CYXReg::ByteBuffer& value, const std::wstring& sub = L"");
  virtual int GetCoreSetting(const std::wstring& valueName, std::wstring& value, const std::wstring& sub = L"");
  virtual int GetRootSetting(const std::wstring& valueName, std::wstring& value, const std::wstring& sub = L"");
  // PARTNER\Affid, else CORE\Affid.
  virtual int GetAffid(std::wstring& affid);
  // All values of PARTNER\<Affid>[\sub]; 1012 when the Affid or the
  // enumeration fails.
  virtual int EnumPartnerValues(std::map<std::wstring, std::wstring>& values, const std::wstring& sub = L"");

  // Key path builders; always 0.
  virtual int GetPartnerKeyPath(const std::wstring& affid, std::wstring& path, const std::wstring& sub = L"");
  virtual int GetPartnerRootPath(std::wstring& path);
  virtual int GetRootKeyPath(const std::wstring& sub, std::wstring& path);
  virtual int GetCoreKeyPath(const std::wstring& sub, std::wstring& path);
  virtual int GetOemKeyPath(const std::wstring& sub, std::wstring& path);
  virtual int GetAppsKeyPath(const std::wstring& appName, const std::wstring& sub, std::wstring& path);

  // OEM (the subkey is not applied at this step), then CORE[\sub], then CORE.
  virtual int GetOemSetting(const std::wstring& valueName, const std::wstring& sub, std::wstring& value);
  // Two-step readers: the key with the subkey, then (when a subkey was given)
  // the key itself.
  virtual int ReadRootValue(const std::wstring& valueName, const std::wstring& sub, std::wstring& value);
  virtual int ReadCoreBinaryValue(const std::wstring& valueName, const std::wstring& sub, CYXReg::ByteBuffer& value);
  virtual int ReadCoreValue(const std::wstring& valueName, const std::wstring& sub, std::wstring& value);

 private:
  std::shared_ptr<CYXReg> reg_;
};
