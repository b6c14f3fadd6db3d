/*
 * Implements a COM object whose methods give answers a test can predict: bracketed text, a stored
 * number, an array's sum, a generated list and the server's path. CreateInstance is the way in,
 * and the last Release deletes the object. The IComProbe methods check their arguments first and
 * fill the output last, so a failed call leaves the caller's variable as it was. Apart from the
 * reference count, only the stored number lasts between calls, and both are changed by interlocked
 * operations.
 */
#include "ComProbeObject.h"

#include <new>
#include <string>

#include "com/UniqueBstr.h"

HRESULT CComProbeObject::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  CComProbeObject* object = new (std::nothrow) CComProbeObject();
  if (object == nullptr) return E_OUTOFMEMORY;
  // The new object starts with one reference and a successful query adds a second. Releasing the
  // first leaves the caller with exactly one; after a failed query it brings the count to 0 and
  // deletes the object.
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

HRESULT CComProbeObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IComProbe)) {
    *out = static_cast<IComProbe*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CComProbeObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CComProbeObject::Release() {
  // The result is kept in a local because the object's fields are gone once it has deleted itself.
  const LONG count = InterlockedDecrement(&references_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CComProbeObject::Echo(BSTR text, BSTR* echoed) {
  if (echoed == nullptr) return E_POINTER;
  std::wstring result = L"[";
  // The stored BSTR length is used, so an embedded null does not end the copy. A null BSTR counts
  // as empty text and yields "[]"; "ab" yields "[ab]".
  if (text != nullptr) result.append(text, SysStringLen(text));
  result += L"]";
  Zyr::UniqueBstr value(result);
  if (!value) return E_OUTOFMEMORY;
  *echoed = value.Detach();
  return S_OK;
}

// Exchanging 0 for 0 never changes the value, so this is an atomic read.
HRESULT CComProbeObject::get_Count(LONG* value) {
  if (value == nullptr) return E_POINTER;
  *value = InterlockedCompareExchange(&count_, 0, 0);
  return S_OK;
}

HRESULT CComProbeObject::put_Count(LONG value) {
  if (value < 0) return E_INVALIDARG;
  InterlockedExchange(&count_, value);
  return S_OK;
}

HRESULT CComProbeObject::Sum(SAFEARRAY* values, LONG* total) {
  if (total == nullptr) return E_POINTER;
  if (values == nullptr || SafeArrayGetDim(values) != 1) return E_INVALIDARG;
  VARTYPE type = VT_EMPTY;
  // Elements are read straight into a LONG below, so any element type other than VT_I4 must be
  // refused here.
  if (FAILED(SafeArrayGetVartype(values, &type)) || type != VT_I4) return E_INVALIDARG;
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(values, 1, &lower);
  SafeArrayGetUBound(values, 1, &upper);
  LONG sum = 0;
  // Both bounds are inclusive and the lower one need not be 0. Bounds 1 to 3 holding 4, 5 and 6
  // give 15; an empty array has its upper bound one below the lower, so the sum stays 0.
  for (LONG i = lower; i <= upper; ++i) {
    LONG item = 0;
    const HRESULT hr = SafeArrayGetElement(values, &i, &item);
    if (FAILED(hr)) return hr;
    sum += item;
  }
  *total = sum;
  return S_OK;
}

// Builds a zero-based array of strings: a count of 2 gives "item0" and "item1", and 0 gives an
// empty array rather than an error.
HRESULT CComProbeObject::MakeList(LONG count, VARIANT* list) {
  if (list == nullptr) return E_POINTER;
  if (count < 0) return E_INVALIDARG;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < count; ++i) {
    Zyr::UniqueBstr item(L"item" + std::to_wstring(i));
    // SafeArrayPutElement stores a copy of the text.
    const HRESULT hr = item ? SafeArrayPutElement(array, &i, item.Get()) : E_OUTOFMEMORY;
    if (FAILED(hr)) {
      // Destroying the array also frees the strings already stored in it.
      SafeArrayDestroy(array);
      return hr;
    }
  }
  // VariantInit frees nothing, so the caller must pass a variant that owns no data. From here the
  // caller owns the array and releases it with VariantClear.
  VariantInit(list);
  V_VT(list) = VT_ARRAY | VT_BSTR;
  V_ARRAY(list) = array;
  return S_OK;
}

HRESULT CComProbeObject::get_ServerPath(BSTR* path) {
  if (path == nullptr) return E_POINTER;
  Zyr::UniqueBstr value(Zyr::ComModule::Instance().Path());
  if (!value) return E_OUTOFMEMORY;
  *path = value.Detach();
  return S_OK;
}
