/* Proxy/stub library of the update manager stand-in's interfaces: the code
 * widl generates, plus the library's exports.
 *
 * The MinGW compiler has no structured exception handling, so the generated
 * try blocks are built as plain blocks: their bodies run, their handlers
 * never do, and an RPC failure raised inside a call (the server process
 * gone) is not turned into an HRESULT here. That is acceptable for a test
 * stand-in whose server ends only after its last object is released. */

/* Makes the header constants of REFIID non-const, as the generated stubs
 * expect. */
#define __WIDL_proxy
#define REGISTER_PROXY_DLL
#define USE_COMPILER_EXCEPTIONS
#include <objbase.h>
#include <rpcproxy.h>

#undef RpcTryExcept
#undef RpcExcept
#undef RpcEndExcept
#undef RpcTryFinally
#undef RpcFinally
#undef RpcEndFinally
#undef RpcExceptionCode
#undef RpcAbnormalTermination
#define RpcTryExcept if (1) {
#define RpcExcept(expr) } else {
#define RpcEndExcept }
#define RpcTryFinally {
#define RpcFinally } {
#define RpcEndFinally }
#define RpcExceptionCode() 0
#define RpcAbnormalTermination() 0

/* Exported by rpcrt4; MinGW's headers declare them for C++ only. */
HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid, void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);

#include "VqUpdateManager_p.c"

PROXYFILE_LIST_START
REFERENCE_PROXY_FILE(VqUpdateManager),
PROXYFILE_LIST_END

DLLDATA_ROUTINES(aProxyFileList, GET_DLL_CLSID)
