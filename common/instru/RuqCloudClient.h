#pragma once
// The maker's cloud client as the framework uses it: a COM object outside the
// system (class kCloudClientClsid, interface kCloudClientIid, ZyrConstants.h)
// that takes instrumentation events and answers application-information
// requests. Only these two operations, in this order after IUnknown's, are
// relied on.

#include <oaidl.h>
#include <unknwn.h>

struct IRuqCloudClient : public IUnknown {
  // A request text in, the client's reply text out (the caller frees it).
  virtual HRESULT STDMETHODCALLTYPE RequestAppInfo(BSTR request, BSTR* reply) = 0;
  // One event text (JSON).
  virtual HRESULT STDMETHODCALLTYPE ReportEvent(BSTR eventText) = 0;
};
