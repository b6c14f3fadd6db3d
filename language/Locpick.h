#pragma once
// CLocpick: which language identifier (LCID) the suite installs in on this
// machine, from the language map in a given folder, or, without one, from
// the library's own folder and then the suite's folders.

#include <windows.h>

#include <string>

#include "LocpickApi.h"
#include "VqHDXMLDirectMapReaderEx.h"

class LOCPICK_API CLocpick : public VqHDXMLDirectMapReaderEx {
 public:
  CLocpick();
  // folder is not copied and may be null.
  explicit CLocpick(const wchar_t* folder);
  ~CLocpick();
  CLocpick(const CLocpick& other);
  CLocpick(CLocpick&& other) noexcept;
  CLocpick& operator=(const CLocpick& other);
  CLocpick& operator=(CLocpick&& other) noexcept;

  // The first language mapped for this machine, else the map's first default.
  DWORD _GetLCID(LCID* lcid);
  // As _GetLCID; defaultUsed becomes 1 when the default answered, 0 when the
  // machine's languages did. Left alone when no map loads.
  DWORD _GetLCIDForUvo(LCID* lcid, int& defaultUsed);

  // The suite's folder (see the implementation for the order of sources), in
  // its short form, with or without a trailing backslash.
  static DWORD GetSuiteFolder(wchar_t* buffer, DWORD size, bool trailingBackslash);

 private:
  DWORD GetLCIDWithSource(LCID* lcid, bool* defaultUsed, const wchar_t* function);
  DWORD Initialize();
  DWORD LoadLanguageMap(const wchar_t* folder);
  DWORD LoadDovlLanguage();
  DWORD LoadDovlLanguageFromRegistry();
  DWORD GetRegistryString(const wchar_t* valueName, std::wstring* value);

  BOOL initialized_ = FALSE;
  const wchar_t* mapFolder_ = nullptr;
};
