#pragma once
// The page that a scriptable object serves. Its container hands it a site
// (IObjectWithSite); at every call the address of the document at that site
// is read afresh, and only the start page's site is served. The objects that
// a root object hands out share the root's page.

#include <windows.h>
#include <objbase.h>

#include "sync/CSLock.h"

class CPageSite {
 public:
  CPageSite() = default;
  ~CPageSite();
  CPageSite(const CPageSite&) = delete;
  CPageSite& operator=(const CPageSite&) = delete;

  // Keeps a reference on the new site (none for null) and drops the old one.
  void Set(IUnknown* site);
  // IObjectWithSite::GetSite: the site as iid; E_FAIL when there is none.
  HRESULT Get(REFIID iid, void** out);

  // S_OK when the calling document is the start page's; E_ACCESSDENIED when
  // it is another page or when there is no site or no address to read.
  HRESULT CheckCaller();

 private:
  CCSLock lock_;
  IUnknown* site_ = nullptr;
};
