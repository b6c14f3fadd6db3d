#pragma once
// The exports of an in-process COM server over a table of its classes:
//
//   const Zyr::ComClassEntry kClasses[] = {
//       {{&CLSID_X, L"X Class", L"Both", nullptr, nullptr, false, &LIBID_XLib, L"1.0"},
//        &Zyr::ClassFactory<CX>::GetClassObject},
//   };
//   const Zyr::ComServer server(kClasses, std::size(kClasses), true);
//   STDAPI DllGetClassObject(REFCLSID c, REFIID i, void** o) { return server.GetClassObject(c, i, o); }
//   STDAPI DllCanUnloadNow() { return server.CanUnloadNow(); }
//   STDAPI DllRegisterServer() { return server.RegisterServer(); }
//   ...
//
// The .def file names each export's decorated symbol
// ("DllRegisterServer = DllRegisterServer@0 PRIVATE"): system import
// libraries define DllRegisterServer and DllUnregisterServer as well, and a
// plain name would export their import thunks (another DLL's registration).
//
// Registration writes the classes and then the type library that the module
// carries; unregistration removes them in the same order. Both run with the
// thread locale set to the system default and restore it afterwards.

#include <windows.h>

#include <cstddef>

#include "com/ComRegistration.h"

namespace Zyr {

struct ComClassEntry {
  ComClassRegistration registration;
  // Makes the class object and asks it for the interface.
  HRESULT (*getClassObject)(REFIID iid, void** out);
};

class ComServer {
 public:
  ComServer(const ComClassEntry* classes, size_t count, bool hasTypeLibrary) noexcept
      : classes_(classes), count_(count), hasTypeLibrary_(hasTypeLibrary) {}

  // CLASS_E_CLASSNOTAVAILABLE for a class not in the table.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
  // S_OK when the module's lock count is 0, else S_FALSE.
  HRESULT CanUnloadNow() const;

  // In the scope that DllInstall chose for this process (the machine's
  // classes unless "user" was given). The first failure ends registration
  // and is returned; unregistration goes on after a failure and returns the
  // first one.
  HRESULT RegisterServer() const;
  HRESULT UnregisterServer() const;

  // DllInstall: a command line equal to "user" (any case) selects the
  // current user's classes for the rest of this process. Installing
  // registers, and undoes the registration when it fails; otherwise
  // unregisters.
  HRESULT Install(BOOL install, const wchar_t* commandLine) const;

  static RegistrationScope Scope();

 private:
  const ComClassEntry* classes_;
  size_t count_;
  bool hasTypeLibrary_;
};

}  // namespace Zyr
