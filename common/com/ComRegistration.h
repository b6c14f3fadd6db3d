#pragma once
// Self-registration of in-process COM servers: the class keys under
// <root>\Software\Classes (HKLM for the machine, HKCU for the current user),
// program identifiers, and the type library embedded in the server file.
//
// Keys are written in the registry view of this process's own bitness
// (kComServerView), where a process of that bitness (and the COM runtime
// serving it) looks for them: the 32-bit view for the shipped 32-bit form.

#include <windows.h>

#include <string>

namespace Zyr {

enum class RegistrationScope { Machine, User };

// What one class registers.
struct ComClassRegistration {
  const CLSID* clsid;
  const wchar_t* description;     // default value of the class key
  const wchar_t* threadingModel;  // "Both", "Apartment", ...; null: no value (single-threaded)
  const wchar_t* progId;          // null: none
  const wchar_t* versionIndependentProgId;  // null: none
  bool programmable;              // an empty "Programmable" subkey
  const GUID* typeLibId;          // "TypeLib" subkey; null: none
  const wchar_t* typeLibVersion;  // "Version" subkey, e.g. "1.0"; null: none
};

class ComRegistration {
 public:
  // Removes the class key with everything below it, then writes it anew:
  // description, InprocServer32 (module path, ThreadingModel), ProgID,
  // VersionIndependentProgID, Programmable, TypeLib, Version, and the
  // program-identifier keys. S_OK or HRESULT_FROM_WIN32 of the failed call.
  static HRESULT RegisterClassKeys(const ComClassRegistration& entry, const wchar_t* modulePath,
                                   RegistrationScope scope);

  // Removes the class key and those program-identifier keys that name this
  // class; what is not there counts as removed. The CLSID key stays.
  static HRESULT UnregisterClassKeys(const ComClassRegistration& entry, RegistrationScope scope);

  // Registers or unregisters the type library that the file carries as a
  // resource (LoadTypeLibEx). A library that is not registered counts as
  // unregistered.
  static HRESULT RegisterTypeLibrary(const wchar_t* modulePath, RegistrationScope scope);
  static HRESULT UnregisterTypeLibrary(const wchar_t* modulePath, RegistrationScope scope);

  // The server file registered for the class (InprocServer32 default value,
  // environment references expanded): S_OK, REGDB_E_CLASSNOTREG when the
  // class or its in-process server is not registered in that scope, or
  // HRESULT_FROM_WIN32 of a failed read.
  static HRESULT ReadInprocServerPath(REFCLSID clsid, RegistrationScope scope, std::wstring* path);

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  static std::wstring GuidText(REFGUID guid);
};

}  // namespace Zyr
