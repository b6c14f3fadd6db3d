#pragma once
// CZYRLang: the language (LCID) of the framework's pages, from the language
// selection library locpick.dll in the framework's core folder: first the
// partner's language map, then the core folder's. The library is loaded by
// full path for each lookup and never freed.

#include <windows.h>

#include <memory>
#include <string>

#include "config/ZYRSettings.h"

class CZYRLang {
 public:
  // Null: settings of its own (HKEY_LOCAL_MACHINE).
  explicit CZYRLang(std::shared_ptr<CZYRSettings> settings = nullptr);
  CZYRLang(const CZYRLang&) = delete;
  CZYRLang& operator=(const CZYRLang&) = delete;
  virtual ~CZYRLang();

  // 0 when the library wrote *lcid; 1627 otherwise (*lcid untouched by this
  // class).
  virtual int GetLcidFromLocpick(LCID* lcid);

 protected:
  // 0; 2 the library cannot be loaded; 1627 it has no GetLCIDFromMap.
  virtual int loadLocpick();
  // Reads the partner folder (empty when it cannot be read); always 0.
  virtual int setLangmapPaths();
  // Reads CoreInstallDir into the core folder; the library's full path.
  virtual std::wstring getLocpickPath();

 private:
  std::shared_ptr<CZYRSettings> settings_;
  std::wstring coreFolder_;
  std::wstring partnerFolder_;
};
