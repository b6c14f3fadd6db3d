#pragma once
// Code-signature trust check: is this file signed by a publisher that the
// framework trusts? Plain functions with process-wide state; they write no
// log records and return Win32 codes: 0 trusted, 5 not trusted, 87 for an
// absent, empty or relative path.
//
// The first opinion comes from the maker's platform validation component
// (when installed); otherwise the file's embedded Authenticode signatures are
// checked against accepted signer names, accepted root thumbprints and denied
// serial numbers: those of an installed trusted-publisher list (TrustedList.h)
// when one loads, else the lists of the build.
//
// Checking a file and then using it by path leaves a gap in which the file can
// be swapped. A caller that starts or loads the file opens it first, without
// write or delete sharing:
//
//   UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
//                               OPEN_EXISTING, 0, nullptr));
//   if (CheckFileSignature(path, file.Get()) == 0) { ...use path... }
//
// and keeps that handle open until it has used the file (for a program, until
// CreateProcess has returned). The handle form checks that the handle and the
// path name the same file and verifies the signature through the handle.

#include <windows.h>

#include <array>
#include <cstddef>

class TrustedList;

// SHA-1 thumbprint of an accepted root certificate. An entry that is not a
// whole 20-byte value still counts as a list entry but never matches.
struct CertThumbprint {
  std::array<BYTE, 20> sha1{};
  bool complete = false;
};

// The platform's validation object. Only the sixth entry of its table is
// used; its return value means nothing to the framework. The other entries
// are the platform's own.
struct ICfyValidationControl {
  virtual void __stdcall Reserved1() = 0;
  virtual void __stdcall Reserved2() = 0;
  virtual void __stdcall Reserved3() = 0;
  virtual void __stdcall Reserved4() = 0;
  virtual void __stdcall Reserved5() = 0;
  virtual DWORD __stdcall ValidateFile(const wchar_t* path, DWORD flags, DWORD results[2]) = 0;
};

// Signature of the component's export "NotComDllGetInterface".
typedef int(__stdcall* NotComDllGetInterfaceFn)(const char* interfaceName, void** out);

struct TrustContext {
  // 0 without the platform key, else 1504 or major * 100 + minor.
  unsigned int platformVersion = 0;
  ICfyValidationControl* validationInterface = nullptr;

  // The lists of the framework's own check. GetTrustContext fills them from
  // the build settings; a context built for a test may point at its own.
  // Name and serial lists end with a null entry; a null list of names accepts
  // every name, an empty thumbprint list every root.
  const wchar_t* const* acceptedNames = nullptr;
  const CertThumbprint* acceptedRoots = nullptr;
  size_t acceptedRootCount = 0;
  const wchar_t* const* deniedSerials = nullptr;

  // The trusted-publisher list consulted: the process-wide one by default.
  TrustedList* trustedList = nullptr;
};

// 0 trusted, 5 not trusted, 87 when path is null, empty or not fully qualified.
int CheckFileSignature(const wchar_t* path);

// The same check for a file the caller holds open (see above). file must be a
// handle with read access on the file that path names; 5 when it names
// another file.
int CheckFileSignature(const wchar_t* path, HANDLE file);

// The process-wide context, made on first use under a one-time guard.
const TrustContext& GetTrustContext();

// Fills context from the platform key (HKLM, 32-bit view) at
// platformKeyPath and the build's lists; loads the validation component when
// the key names an installed, signed one.
void InitTrustContext(TrustContext* context, const wchar_t* platformKeyPath);

// 87 for an empty path; 0 when the validation component or the framework's own
// check trusts the file, else 5. file may be INVALID_HANDLE_VALUE.
int ValidateFileTrust(const TrustContext& context, const wchar_t* path,
                      HANDLE file = INVALID_HANDLE_VALUE);

// 0 when the validation component reports the file trusted, else 5 (also
// without a component).
int ValidateWithValidationControl(const TrustContext& context, const wchar_t* path);

// The framework's own check; a failing ".cab" file may bring a newer trusted
// list, which is installed before the cabinet is checked once more.
bool VerifyPublisherSignature(const wchar_t* path, unsigned int versionFloor, const wchar_t* const* names,
                              const CertThumbprint* thumbprints, size_t count, const wchar_t* const* serials);
bool VerifyPublisherSignature(TrustedList& list, const wchar_t* path, unsigned int versionFloor,
                              const wchar_t* const* names, const CertThumbprint* thumbprints, size_t count,
                              const wchar_t* const* serials, HANDLE file = INVALID_HANDLE_VALUE);

// Decides with the trusted list when one is installed with a version above
// versionFloor, else with the lists given.
bool VerifyWithTrustedList(const wchar_t* path, unsigned int versionFloor, const wchar_t* const* names,
                           const CertThumbprint* thumbprints, size_t count, const wchar_t* const* serials);
bool VerifyWithTrustedList(TrustedList& list, const wchar_t* path, unsigned int versionFloor,
                           const wchar_t* const* names, const CertThumbprint* thumbprints, size_t count,
                           const wchar_t* const* serials, HANDLE file = INVALID_HANDLE_VALUE);

// Whether one embedded signer of the file passes every test: serial not
// denied, accepted name, trusted chain to an accepted root, Authenticode
// policy, and a verified file signature.
bool VerifySigners(const wchar_t* path, const wchar_t* const* names, const CertThumbprint* thumbprints,
                   size_t count, const wchar_t* const* serials, HANDLE file = INVALID_HANDLE_VALUE);

// Loads a platform component by name (from the platform's install folder, or
// the folder of module, or the running program when module is null) after a
// signature check, and asks it for an interface. 0 or a Win32/trust error.
int NotComDllGetInterface(const wchar_t* libraryName, const char* interfaceName, void** out, HMODULE module);
