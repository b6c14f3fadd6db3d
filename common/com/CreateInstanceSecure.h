#pragma once
// Signature-checked COM creation: an object of one of the framework's own
// in-process servers, made only when the server's file passes the trust
// check (CheckFileSignature), so that a foreign server registered under the
// same class identifier is never used.
//
// The server file is checked before any of its code runs: the path
// registered for the class (InprocServer32 of the class key under
// HKLM\Software\Classes, in the view of this process's bitness) is opened without write or
// delete sharing, checked, and loaded by that full path while it is held
// open; the class object then comes from that file's DllGetClassObject, for
// IVqClassFactory or else IVqClassFactory_PreComponentization. The object is
// made in the caller's apartment (the framework's servers are registered
// "Both"), and the file stays loaded for the life of the process.

#include <objbase.h>
#include <windows.h>

// E_POINTER when out is missing; otherwise *out is cleared first.
// secure false: CoCreateInstance with every argument as given.
// secure true: the factory's result; E_ACCESSDENIED when the server file or
// the class object's code fails the trust check; REGDB_E_CLASSNOTREG when
// the class has no in-process server registered for the machine (or
// context excludes CLSCTX_INPROC_SERVER); the error of loading the file; or
// the error of obtaining the class object (when neither interface is
// available, that of the second request). The outer object is not passed
// on: the secure path offers no aggregation.
HRESULT CreateInstanceSecure(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out, bool secure);

// 0 when the code of the class object (the first entry of its function
// table) lies in a module that passes the trust check; otherwise the
// check's non-zero result (87 when the table cannot be read or the code lies
// in no module).
int IsClassObjectTrusted(IUnknown* classObject);

// CheckFileSignature on the module that contains address; 87 when no
// module is found.
int IsModuleAtAddressTrusted(const void* address);
