// A caller module for tests of the framework's trusted class factories: it
// asks a class object for an object from its own code, so the factory sees
// this module as its caller.
#include <windows.h>

#include "com/VqClassFactory.h"

namespace {
volatile LONG g_calls = 0;
}

// factory is an IVqClassFactory. The count after the call keeps the call a
// real call from here (no jump that would leave the test program as caller).
extern "C" __declspec(dllexport) HRESULT CallerCreateInstance(IUnknown* factory, REFIID iid, void** out) {
  const HRESULT hr = static_cast<IVqClassFactory*>(factory)->CreateInstance(iid, out);
  ::InterlockedIncrement(&g_calls);
  return hr;
}
