/*
 * Declares an object that outside code can create only through the static CreateInstance and end
 * only through Release, because its constructor and destructor are private.
 */
#pragma once
// The object of the test COM server: IComProbe (dual) over the kit's
// IDispatch, free-threaded reference count, not aggregatable.

#include <windows.h>

#include "com/ComModule.h"
#include "ComProbe.h"
#include "com/DispatchImpl.h"

class CComProbeObject final : public Zyr::DispatchImpl<IComProbe> {
 public:
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Echo(BSTR text, BSTR* echoed) override;
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_Count(LONG value) override;
  HRESULT STDMETHODCALLTYPE Sum(SAFEARRAY* values, LONG* total) override;
  HRESULT STDMETHODCALLTYPE MakeList(LONG count, VARIANT* list) override;
  HRESULT STDMETHODCALLTYPE get_ServerPath(BSTR* path) override;

 private:
  CComProbeObject() = default;
  ~CComProbeObject() = default;

  // Starts at 1 for the creator's own reference, which CreateInstance gives up after its query.
  volatile LONG references_ = 1;
  // Never negative, since put_Count refuses such values.
  volatile LONG count_ = 0;
  // Lives exactly as long as the object, tying the module's lock to the object's lifetime.
  Zyr::ComModule::LockHolder moduleLock_;
};
