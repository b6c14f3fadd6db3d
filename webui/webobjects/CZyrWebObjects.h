#pragma once
// The root object that the start page gets: hands out one registry, file
// and system object per root object, which serve the same page as the root.

#include <windows.h>

#include <utility>
#include <vector>

#include "sync/CSLock.h"
#include "WebObject.h"
#include "ZyrWebObjects.h"

class CZyrWebObjects final : public WebObject<CZyrWebObjects, IZyrWebObjects> {
 public:
  // Sets the logging group, then refuses creation (E_ACCESSDENIED) unless
  // the host program is trusted.
  HRESULT FinalConstruct();

  HRESULT STDMETHODCALLTYPE GetRegistryObject(VARIANT* pvObject) override;
  HRESULT STDMETHODCALLTYPE GetFileObject(VARIANT* pvObject) override;
  HRESULT STDMETHODCALLTYPE GetSystemObject(VARIANT* pvObject) override;

 private:
  friend class WebObject<CZyrWebObjects, IZyrWebObjects>;
  CZyrWebObjects();
  ~CZyrWebObjects() override;

  // The child of class Child, made on first use; it serves this object's
  // page.
  template <typename Child>
  HRESULT GetChild(REFCLSID clsid, VARIANT* out);

  // The children by class, one reference each. Guarded: the class is
  // registered free-threaded, so two threads may ask at once.
  std::vector<std::pair<CLSID, IDispatch*>> cache_;
  CCSLock cacheLock_;
};
