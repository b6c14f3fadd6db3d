#pragma once
// The page that a scriptable object serves. Its container hands it a site
// (IObjectWithSite): the browser that shows the page. At every call the
// browser's typed location is read afresh, and only the start page's site is
// served; a call that names its caller (IDispatchEx::InvokeEx) is served only
// when the calling document is of that site too. The objects that a root
// object hands out share the root's page.

#include <windows.h>
#include <objbase.h>
#include <servprov.h>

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

  // S_OK when the browser at the site shows the start page's site;
  // E_ACCESSDENIED when it shows another page, or when there is no site or
  // no typed location to read.
  HRESULT CheckCaller();

  // S_OK when the document that makes the call, found through the caller's
  // service provider, is of the start page's site; E_ACCESSDENIED when it is
  // another page's or its address cannot be read.
  static HRESULT CheckCallingDocument(IServiceProvider* caller);

 private:
  CCSLock lock_;
  IUnknown* site_ = nullptr;
};
