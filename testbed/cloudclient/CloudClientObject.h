#pragma once
// The cloud-client stand-in's object: records each call and answers as the
// test's environment says (CloudClientRecord.h).

#include <windows.h>

#include "com/ComModule.h"
#include "instru/RuqCloudClient.h"

class CCloudClientObject final : public IRuqCloudClient {
 public:
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE RequestAppInfo(BSTR request, BSTR* reply) override;
  HRESULT STDMETHODCALLTYPE ReportEvent(BSTR eventText) override;

 private:
  CCloudClientObject() = default;
  ~CCloudClientObject() = default;

  volatile LONG references_ = 1;
  Zyr::ComModule::LockHolder moduleLock_;
};
