#pragma once
// Creation of an outside COM object through its class object's private
// factory interface (IVqClassFactory, or its older form when the class object
// does not offer the first). The class object comes from the COM runtime for
// the given context; nothing here checks whose code serves it, so an
// in-process context belongs on the signature-checked path
// (CreateInstanceSecure), not here.

#include <objbase.h>

// E_POINTER when out is missing; otherwise *out is cleared first. The error
// of obtaining the class object (when neither interface is offered, that of
// the second request), or the factory's result.
HRESULT CreateInstanceThroughVqFactory(REFCLSID clsid, DWORD context, REFIID iid, void** out);
