#pragma once
/* Fakes of the browser's typed objects for the web objects' tests: a web
   browser (IWebBrowser2) that answers only get_LocationURL and a document
   (IHTMLDocument2) that answers only get_URL, each with what the test's
   reader gives. Every other entry of these interfaces is empty: the objects
   must call nothing else. Free-threaded reference counts; the object frees
   itself at its last release. */

#include <windows.h>
#include <oleauto.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the address (a new BSTR for the caller) or a failure. */
typedef HRESULT (*ZyrFakeAddressReader)(void* context, BSTR* address);

IUnknown* ZyrFakeWebBrowserCreate(ZyrFakeAddressReader read, void* context);
IUnknown* ZyrFakeHtmlDocumentCreate(ZyrFakeAddressReader read, void* context);

#ifdef __cplusplus
}
#endif
