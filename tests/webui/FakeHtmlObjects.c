/* In C, so that each function table names the one entry it fills of these
   large interfaces. */
#include "FakeHtmlObjects.h"

#include <exdisp.h>
#include <mshtml.h>

typedef struct FakeHtmlObject {
  const void* vtbl; /* first: the object's address is its interface's */
  volatile LONG refs;
  /* The one interface besides IUnknown that Query grants. A browser asked for IDispatch is
     refused, although IWebBrowser2 derives from it. */
  const IID* iid;
  ZyrFakeAddressReader read;
  void* context;
} FakeHtmlObject;

/* Serves both kinds of object, as each has a single interface pointer. The result is cleared
   before the check, so a refusal leaves null, and a success adds a reference that the caller must
   release. */
static HRESULT Query(void* self, REFIID iid, void** out) {
  FakeHtmlObject* object = (FakeHtmlObject*)self;
  if (out == NULL) return E_POINTER;
  *out = NULL;
  if (!IsEqualIID(iid, &IID_IUnknown) && !IsEqualIID(iid, object->iid)) return E_NOINTERFACE;
  InterlockedIncrement(&object->refs);
  *out = self;
  return S_OK;
}

static ULONG AddReference(void* self) { return (ULONG)InterlockedIncrement(&((FakeHtmlObject*)self)->refs); }

static ULONG ReleaseReference(void* self) {
  /* The decremented value is kept in a local because the object may be gone by the time of the
     return. */
  const LONG refs = InterlockedDecrement(&((FakeHtmlObject*)self)->refs);
  if (refs == 0) HeapFree(GetProcessHeap(), 0, self);
  return (ULONG)refs;
}

/* Clears the address before asking the reader, so a reader that fails without writing leaves null.
   On success the BSTR belongs to the caller. */
static HRESULT ReadAddress(void* self, BSTR* address) {
  FakeHtmlObject* object = (FakeHtmlObject*)self;
  if (address == NULL) return E_POINTER;
  *address = NULL;
  return object->read(object->context, address);
}

static HRESULT STDMETHODCALLTYPE BrowserQueryInterface(IWebBrowser2* self, REFIID iid, void** out) {
  return Query(self, iid, out);
}
static ULONG STDMETHODCALLTYPE BrowserAddRef(IWebBrowser2* self) { return AddReference(self); }
static ULONG STDMETHODCALLTYPE BrowserRelease(IWebBrowser2* self) { return ReleaseReference(self); }
static HRESULT STDMETHODCALLTYPE BrowserLocationUrl(IWebBrowser2* self, BSTR* url) { return ReadAddress(self, url); }

/* Entries not named here are null, so calling one crashes at once instead of returning an answer
   the test could miss. */
static const IWebBrowser2Vtbl kWebBrowserTable = {
    .QueryInterface = BrowserQueryInterface,
    .AddRef = BrowserAddRef,
    .Release = BrowserRelease,
    .get_LocationURL = BrowserLocationUrl,
};

static HRESULT STDMETHODCALLTYPE DocumentQueryInterface(IHTMLDocument2* self, REFIID iid, void** out) {
  return Query(self, iid, out);
}
static ULONG STDMETHODCALLTYPE DocumentAddRef(IHTMLDocument2* self) { return AddReference(self); }
static ULONG STDMETHODCALLTYPE DocumentRelease(IHTMLDocument2* self) { return ReleaseReference(self); }
static HRESULT STDMETHODCALLTYPE DocumentUrl(IHTMLDocument2* self, BSTR* url) { return ReadAddress(self, url); }

static const IHTMLDocument2Vtbl kHtmlDocumentTable = {
    .QueryInterface = DocumentQueryInterface,
    .AddRef = DocumentAddRef,
    .Release = DocumentRelease,
    .get_URL = DocumentUrl,
};

/* The object starts with one reference, which the caller owns. The context is kept as a plain
   pointer and handed to the reader at every address request, so whatever the reader uses of it has
   to outlive the object. */
static IUnknown* Create(const void* vtbl, const IID* iid, ZyrFakeAddressReader read, void* context) {
  FakeHtmlObject* object = (FakeHtmlObject*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(FakeHtmlObject));
  if (object == NULL) return NULL;
  object->vtbl = vtbl;
  object->refs = 1;
  object->iid = iid;
  object->read = read;
  object->context = context;
  return (IUnknown*)object;
}

IUnknown* ZyrFakeWebBrowserCreate(ZyrFakeAddressReader read, void* context) {
  return Create(&kWebBrowserTable, &IID_IWebBrowser2, read, context);
}

IUnknown* ZyrFakeHtmlDocumentCreate(ZyrFakeAddressReader read, void* context) {
  return Create(&kHtmlDocumentTable, &IID_IHTMLDocument2, read, context);
}
