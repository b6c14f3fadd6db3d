#pragma once
// VqHDXMLDirectMapReaderEx: reads a language map file (layout 1.0 or 2.0)
// into a map from Windows language identifiers to the suite's languages, a
// default list and three display flags.

#include <windows.h>

#include <deque>
#include <map>
#include <vector>

#include "LocpickApi.h"

class CVqXMLBase;

class LOCPICK_API VqHDXMLDirectMapReaderEx {
 public:
  VqHDXMLDirectMapReaderEx();
  ~VqHDXMLDirectMapReaderEx();
  // A copy shares the parsed document and holds a reference of its own; a
  // move takes the source's.
  VqHDXMLDirectMapReaderEx(const VqHDXMLDirectMapReaderEx& other);
  VqHDXMLDirectMapReaderEx(VqHDXMLDirectMapReaderEx&& other) noexcept;
  VqHDXMLDirectMapReaderEx& operator=(const VqHDXMLDirectMapReaderEx& other);
  VqHDXMLDirectMapReaderEx& operator=(VqHDXMLDirectMapReaderEx&& other) noexcept;

  // Loads folder\fileName (empty or null: this library's folder and
  // "langmap.dat"). A failed load leaves the map empty but marked loaded.
  LONG _Init(const wchar_t* folder, const wchar_t* fileName);
  // path holds 260 characters.
  LONG GetLangListXMLFilePath(wchar_t* path);

  // 21 before _Init, 50 for no entry (or an entry that lists no language),
  // else 0 with the entry's languages in map order.
  LONG GetMappedTarselLCID(LCID lcid, std::vector<LCID>* list) const;
  // The default languages, preferred ones first.
  std::vector<LCID> GetDefaultTarselLCIDs() const;
  // The languages for this machine's user-interface language (and system
  // locale, for English, French and Spanish).
  LONG GetOSSupportedLCID(std::vector<LCID>* list) const;
  // The same selection for given languages.
  LONG GetOSSupportedLCIDFor(LANGID uiLanguage, LCID systemLcid, std::vector<LCID>* list) const;

  bool ShowOptionPage() const { return showOptionPage_; }
  bool ShowFreeTrial() const { return showFreeTrial_; }
  bool WaitForInstaller() const { return waitForInstaller_; }

  void Reset();

 protected:
  LONG _InitDirectMapReader();
  LONG _InitDirectMapReader2();

 private:
  struct Layout;
  LONG ReadMap(const Layout& layout);
  void ReadFlag(const wchar_t* xpath, const wchar_t* attribute, bool* flag);
  void RetrieveTarselMappedLCIDs(const Layout& layout);
  LONG RetrieveDefaultLCIDs(const Layout& layout);

  bool loaded_ = false;
  CVqXMLBase* document_ = nullptr;
  std::map<LCID, std::vector<LCID>> map_;
  std::deque<LCID> defaults_;
  bool showOptionPage_ = true;
  bool showFreeTrial_ = false;
  bool waitForInstaller_ = true;
  wchar_t folder_[260] = {};
  wchar_t fileName_[260] = {};
  wchar_t shortPath_[260] = {};
};
