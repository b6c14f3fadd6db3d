/*
 * Writes, removes and reads the registry entries through which COM finds a class's server file,
 * and registers the type library in that file. The class-key methods check their arguments and
 * then use small helpers that work below Software\Classes, with the root chosen by scope and the
 * view fixed by kView. The writing and deleting helpers return Win32 codes, which the public
 * methods turn into HRESULTs. Type libraries go through oleaut32 instead, which has separate calls
 * for the machine and for the current user.
 */
#include "com/ComRegistration.h"

#include <objbase.h>
#include <oleauto.h>

#include <vector>

#include "com/ComPtr.h"
#include "registry/RegKey.h"
#include "config/ConfigConstants.h"
#include "com/ComConstants.h"

// Present in oleaut32 since Windows Vista; MinGW declares neither.
extern "C" {
DECLSPEC_IMPORT HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path, OLECHAR* helpFolder);
DECLSPEC_IMPORT HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libraryId, WORD majorVersion, WORD minorVersion,
                                                       LCID lcid, SYSKIND syskind);
}

namespace Zyr {
namespace {

constexpr REGSAM kView = kComServerView;

HKEY ScopeRoot(RegistrationScope scope) {
  return scope == RegistrationScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// An empty subkey gives the classes root itself. UnregisterClassKeys relies on this to delete a
// program identifier, which lies directly below that root.
std::wstring ClassesPath(const std::wstring& subkey) {
  std::wstring path = kClassesKeyPath;
  if (!subkey.empty()) path += kKeySeparator + subkey;
  return path;
}

std::wstring ClassKeyPath(REFCLSID clsid) {
  return std::wstring(kClsidKeyName) + kKeySeparator + ComRegistration::GuidText(clsid);
}

HRESULT FromWin32(LONG result) { return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(result); }

// Creates <classes>\subkey and sets its default value (none when text is null).
LONG WriteKey(RegistrationScope scope, const std::wstring& subkey, const wchar_t* text) {
  Halden::CRegKey key;
  LONG result = key.Create(ScopeRoot(scope), ClassesPath(subkey).c_str(), nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE | kView);
  // Null text is a valid request for a key whose mere presence counts, as with Programmable.
  if (result != ERROR_SUCCESS || text == nullptr) return result;
  return key.SetStringValue(L"", text);
}

// Opens the key but does not create it, so WriteKey must have made it before; a missing key comes
// back as an error.
LONG WriteValue(RegistrationScope scope, const std::wstring& subkey, const wchar_t* name, const wchar_t* text) {
  Halden::CRegKey key;
  LONG result = key.Open(ScopeRoot(scope), ClassesPath(subkey).c_str(), KEY_READ | KEY_WRITE | kView);
  if (result != ERROR_SUCCESS) return result;
  return key.SetStringValue(name, text);
}

// Deletes <classes>\parent\name with its tree; a missing key is no failure.
LONG DeleteTree(RegistrationScope scope, const std::wstring& parent, const std::wstring& name) {
  Halden::CRegKey key;
  LONG result = key.Open(ScopeRoot(scope), ClassesPath(parent).c_str(), KEY_READ | KEY_WRITE | kView);
  // Here the parent itself is missing, so the child cannot exist either; the last line covers a
  // parent that exists without the child.
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (result != ERROR_SUCCESS) return result;
  result = key.RecurseDeleteKey(name.c_str());
  return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

// Whether <classes>\progId\CLSID names clsid.
bool ProgIdNamesClass(RegistrationScope scope, const wchar_t* progId, REFCLSID clsid) {
  Halden::CRegKey key;
  if (key.Open(ScopeRoot(scope), ClassesPath(std::wstring(progId) + kKeySeparator + kClsidKeyName).c_str(),
               KEY_READ | kView) != ERROR_SUCCESS) {
    // An identifier that cannot be read counts as not ours, so UnregisterClassKeys leaves it in
    // place.
    return false;
  }
  std::wstring text;
  if (key.QueryStringValue(L"", &text) != ERROR_SUCCESS) return false;
  // Hex digits may have been written in either case, so the comparison ignores it.
  return _wcsicmp(text.c_str(), ComRegistration::GuidText(clsid).c_str()) == 0;
}

// Writes one program identifier: its description, its CLSID subkey and, unless currentVersion is
// null, its CurVer subkey. WriteClassKeys passes null for the versioned identifier and
// entry.progId for the version-independent one. With "Lib.X.1" and "Lib.X", only Lib.X gets a
// CurVer, and it reads "Lib.X.1".
LONG WriteProgId(RegistrationScope scope, const wchar_t* progId, const ComClassRegistration& entry,
                 const wchar_t* currentVersion) {
  const std::wstring clsidText = ComRegistration::GuidText(*entry.clsid);
  LONG result = WriteKey(scope, progId, entry.description);
  if (result == ERROR_SUCCESS) {
    result = WriteKey(scope, std::wstring(progId) + kKeySeparator + kClsidKeyName, clsidText.c_str());
  }
  if (result == ERROR_SUCCESS && currentVersion != nullptr) {
    result = WriteKey(scope, std::wstring(progId) + kKeySeparator + kCurVerKeyName, currentVersion);
  }
  return result;
}

// Each step runs only while result is still ERROR_SUCCESS, so the first failure skips the rest and
// is returned. Keys written up to then stay; ComServer::Install is what removes them.
LONG WriteClassKeys(const ComClassRegistration& entry, const wchar_t* modulePath, RegistrationScope scope) {
  const std::wstring classKey = ClassKeyPath(*entry.clsid);
  const std::wstring inproc = classKey + kKeySeparator + kInprocServer32KeyName;
  // Starting from nothing keeps old subkeys and values, such as a ThreadingModel or TypeLib that
  // the entry no longer has, from surviving a new registration.
  LONG result = DeleteTree(scope, kClsidKeyName, ComRegistration::GuidText(*entry.clsid));
  if (result == ERROR_SUCCESS) result = WriteKey(scope, classKey, entry.description);
  if (result == ERROR_SUCCESS) result = WriteKey(scope, inproc, modulePath);
  if (result == ERROR_SUCCESS && entry.threadingModel != nullptr) {
    result = WriteValue(scope, inproc, kValueThreadingModel, entry.threadingModel);
  }
  if (result == ERROR_SUCCESS && entry.progId != nullptr) {
    result = WriteKey(scope, classKey + kKeySeparator + kProgIdKeyName, entry.progId);
  }
  if (result == ERROR_SUCCESS && entry.versionIndependentProgId != nullptr) {
    result = WriteKey(scope, classKey + kKeySeparator + kVersionIndependentProgIdKeyName,
                      entry.versionIndependentProgId);
  }
  if (result == ERROR_SUCCESS && entry.programmable) {
    result = WriteKey(scope, classKey + kKeySeparator + kProgrammableKeyName, nullptr);
  }
  if (result == ERROR_SUCCESS && entry.typeLibId != nullptr) {
    result = WriteKey(scope, classKey + kKeySeparator + kTypeLibKeyName,
                      ComRegistration::GuidText(*entry.typeLibId).c_str());
  }
  if (result == ERROR_SUCCESS && entry.typeLibVersion != nullptr) {
    result = WriteKey(scope, classKey + kKeySeparator + kVersionKeyName, entry.typeLibVersion);
  }
  if (result == ERROR_SUCCESS && entry.progId != nullptr) {
    result = WriteProgId(scope, entry.progId, entry, nullptr);
  }
  if (result == ERROR_SUCCESS && entry.versionIndependentProgId != nullptr) {
    result = WriteProgId(scope, entry.versionIndependentProgId, entry, entry.progId);
  }
  return result;
}

// The type library of the file, not registered.
HRESULT LoadModuleTypeLibrary(const wchar_t* modulePath, ComPtr<ITypeLib>* library) {
  if (modulePath == nullptr || *modulePath == L'\0') return E_INVALIDARG;
  return ::LoadTypeLibEx(modulePath, REGKIND_NONE, library->Put());
}

}  // namespace

std::wstring ComRegistration::GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  // The text takes 38 characters and a terminator, 39 in all, so 40 is enough; the call returns 0
  // when the buffer is too small.
  const int chars = ::StringFromGUID2(guid, text, static_cast<int>(sizeof(text) / sizeof(text[0])));
  return chars > 0 ? std::wstring(text) : std::wstring();
}

HRESULT ComRegistration::RegisterClassKeys(const ComClassRegistration& entry, const wchar_t* modulePath,
                                           RegistrationScope scope) {
  // Must come before WriteClassKeys, which begins by deleting the class key: a bad argument must
  // not cost an existing registration.
  if (entry.clsid == nullptr || modulePath == nullptr || *modulePath == L'\0') return E_INVALIDARG;
  return FromWin32(WriteClassKeys(entry, modulePath, scope));
}

HRESULT ComRegistration::UnregisterClassKeys(const ComClassRegistration& entry, RegistrationScope scope) {
  if (entry.clsid == nullptr) return E_INVALIDARG;
  // Removal goes on after an error so that as much as possible is cleared, and first keeps the
  // earliest failure for the return value.
  LONG first = ERROR_SUCCESS;
  // Another server's program identifier of the same name is left alone.
  for (const wchar_t* progId : {entry.versionIndependentProgId, entry.progId}) {
    if (progId == nullptr || !ProgIdNamesClass(scope, progId, *entry.clsid)) continue;
    const LONG result = DeleteTree(scope, L"", progId);
    if (first == ERROR_SUCCESS) first = result;
  }
  const LONG result = DeleteTree(scope, kClsidKeyName, ComRegistration::GuidText(*entry.clsid));
  if (first == ERROR_SUCCESS) first = result;
  return FromWin32(first);
}

HRESULT ComRegistration::RegisterTypeLibrary(const wchar_t* modulePath, RegistrationScope scope) {
  if (modulePath == nullptr || *modulePath == L'\0') return E_INVALIDARG;
  ComPtr<ITypeLib> library;
  // REGKIND_REGISTER loads and registers in one call. The reference in library is released on
  // return, as only the registry entries are wanted.
  if (scope == RegistrationScope::Machine) return ::LoadTypeLibEx(modulePath, REGKIND_REGISTER, library.Put());
  HRESULT hr = LoadModuleTypeLibrary(modulePath, &library);
  if (FAILED(hr)) return hr;
  // RegisterTypeLibForUser takes a non-const path, so it gets a writable copy.
  std::wstring path(modulePath);
  return ::RegisterTypeLibForUser(library.Get(), &path[0], nullptr);
}

// The registry entry is found by the library's identifier, version, locale and system kind, which
// are read from the file. The file must therefore still be loadable when the library is
// unregistered.
HRESULT ComRegistration::UnregisterTypeLibrary(const wchar_t* modulePath, RegistrationScope scope) {
  ComPtr<ITypeLib> library;
  HRESULT hr = LoadModuleTypeLibrary(modulePath, &library);
  if (FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  hr = library->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  // The attributes belong to the library and are invalid after ReleaseTLibAttr. The structure
  // holds no pointers, so a plain copy is enough.
  const TLIBATTR copy = *attributes;
  library->ReleaseTLibAttr(attributes);
  // Not registered: nothing to remove (the platforms differ in what
  // UnRegisterTypeLib answers then).
  BSTR registeredPath = nullptr;
  if (FAILED(::QueryPathOfRegTypeLib(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, &registeredPath))) {
    return S_OK;
  }
  ::SysFreeString(registeredPath);
  hr = scope == RegistrationScope::Machine
           ? ::UnRegisterTypeLib(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind)
           : ::UnRegisterTypeLibForUser(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
  return hr;
}

HRESULT ComRegistration::ReadInprocServerPath(REFCLSID clsid, RegistrationScope scope, std::wstring* path) {
  if (path == nullptr) return E_POINTER;
  path->clear();
  const std::wstring subkey = ClassKeyPath(clsid) + kKeySeparator + kInprocServer32KeyName;
  Halden::CRegKey key;
  LONG result = key.Open(ScopeRoot(scope), ClassesPath(subkey).c_str(), KEY_READ | kView);
  if (result == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  DWORD type = REG_NONE;
  ULONG bytes = 0;
  // Asks for the type only, with no data buffer: QueryStringValue gives the text without its type,
  // and the type decides below whether the text is expanded.
  result = key.QueryValue(L"", &type, nullptr, &bytes);
  // The key can exist without a default value; that, like an empty text further down, counts as no
  // registered server.
  if (result == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  std::wstring text;
  if (result == ERROR_SUCCESS) result = key.QueryStringValue(L"", &text);
  if (result == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  if (text.empty()) return REGDB_E_CLASSNOTREG;
  // Only REG_EXPAND_SZ text is expanded: "%SystemRoot%\x.dll" may become "C:\Windows\x.dll". In a
  // value of another type, percent signs stay as they are.
  if (type != REG_EXPAND_SZ) {
    *path = text;
    return S_OK;
  }
  // The first call returns the needed size with the terminator included, and the second one fills
  // the buffer.
  const DWORD chars = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (chars == 0) return HRESULT_FROM_WIN32(::GetLastError() != 0 ? ::GetLastError() : ERROR_INTERNAL_ERROR);
  std::vector<wchar_t> expanded(chars);
  const DWORD written = ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), chars);
  // A result above chars means the text no longer fits, for instance because a variable grew
  // between the two calls.
  if (written == 0 || written > chars) return HRESULT_FROM_WIN32(ERROR_INTERNAL_ERROR);
  // Assigning from the pointer stops at the terminator, which keeps it out of the string's length.
  path->assign(expanded.data());
  return S_OK;
}

}  // namespace Zyr
