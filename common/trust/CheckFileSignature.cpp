// The trust context, the platform's validation component and the top of the
// trust check. Writes no log records.
#include "trust/CheckFileSignature.h"

#include <windows.h>
#include <shlwapi.h>
#include <softpub.h>
#include <wintrust.h>

#include <array>
#include <cwchar>
#include <iterator>
#include <string>

#include "system/FormatString.h"
#include "trust/SignerChecks.h"
#include "trust/TrustedList.h"
#include "system/UniqueHandle.h"
#include "trust/TrustConstants.h"
#include "zyr_build_config.h"

namespace {

// --- The build's lists ----------------------------------------------------------

constexpr const wchar_t* kBuildAcceptedNames[] = ZYR_ACCEPTED_SIGNER_NAMES;
// Ends with a null entry, which the check below stops at and the count leaves out.
constexpr const wchar_t* kBuildRootThumbprintTexts[] = ZYR_TRUSTED_ROOT_THUMBPRINTS;
constexpr const wchar_t* kBuildDeniedSerials[] = ZYR_DENIED_SERIALS;

// Runs at compile time. A list holding just its null entry passes, and then gives zero roots,
// which the signer check takes as every root accepted.
constexpr bool AreThumbprintTexts(const wchar_t* const* texts) {
  for (; *texts != nullptr; ++texts) {
    if (!IsThumbprintText(*texts)) return false;
  }
  return true;
}

// A mistyped thumbprint would silently accept nothing, or with every entry
// dropped, every root: refuse such a build.
static_assert(AreThumbprintTexts(kBuildRootThumbprintTexts),
              "ZYR_TRUSTED_ROOT_THUMBPRINTS: every entry must be 40 hexadecimal digits");

// Without the null entry: two thumbprints make an array of three and a count of 2.
constexpr size_t kBuildRootCount = std::size(kBuildRootThumbprintTexts) - 1;

constexpr std::array<CertThumbprint, kBuildRootCount> MakeBuildRoots() {
  std::array<CertThumbprint, kBuildRootCount> roots{};
  for (size_t i = 0; i < kBuildRootCount; ++i) {
    // The result needs no test here, because the assertion above has already proved every text to
    // be well formed.
    ThumbprintFromText(kBuildRootThumbprintTexts[i], roots[i].sha1);
    roots[i].complete = true;
  }
  return roots;
}

// Has static storage, so the pointer that a TrustContext keeps into it stays valid for the life of
// the process.
constexpr std::array<CertThumbprint, kBuildRootCount> kBuildRoots = MakeBuildRoots();

// --- The platform key ---------------------------------------------------------

bool ReadPlatformString(HKEY key, const wchar_t* name, DWORD maxBytes, std::wstring* text) {
  // One character more than the registry may fill, so the text ends in a null even when the stored
  // data has none.
  std::wstring buffer(maxBytes / sizeof(wchar_t) + 1, L'\0');
  DWORD type = 0;
  // A value longer than maxBytes makes the query fail, so it counts as unreadable and is not cut
  // short.
  DWORD bytes = maxBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  buffer.resize(bytes / sizeof(wchar_t));
  // Stored strings may or may not count their terminator; cutting at the first null gives the same
  // text either way.
  const size_t end = buffer.find(L'\0');
  if (end != std::wstring::npos) buffer.resize(end);
  *text = buffer;
  return true;
}

Halden::UniqueRegKey OpenPlatformKey(const wchar_t* platformKeyPath) {
  Halden::UniqueRegKey key;
  // Names the 32-bit view, so 32-bit and 64-bit processes read the same key. On failure the
  // returned handle is empty, which callers test.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, platformKeyPath, 0, KEY_READ | KEY_WOW64_32KEY, key.Put()) != ERROR_SUCCESS) {
    key.Reset();
  }
  return key;
}

unsigned int PlatformVersion(HKEY key) {
  unsigned int version = Zyr::kPlatformVersionDefault;
  std::wstring text;
  if (!ReadPlatformString(key, Zyr::kValueSystemCoreVersion, Zyr::kSystemCoreVersionMaxBytes, &text)) return version;
  unsigned long major = 0;
  unsigned long minor = 0;
  // Both parts have to parse and each has to reach its own minimum, otherwise the default stays.
  // The minor number is added, not read as a decimal fraction: 15.5 gives 1505 and 15.10 gives
  // 1510. Text after the second number is ignored.
  if (swscanf(text.c_str(), L"%lu.%lu", &major, &minor) == 2 && major >= Zyr::kPlatformVersionMinMajor &&
      minor >= Zyr::kPlatformVersionMinMinor) {
    version = static_cast<unsigned int>(major * 100 + minor);
  }
  return version;
}

// --- The validation component --------------------------------------------------

std::wstring JoinPath(const std::wstring& folder, const wchar_t* name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

std::wstring ModuleFolder(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, 260 to
    // 520 and so on, until the path fits with room to spare.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L'\\');
  // The folder has no trailing backslash, even for a drive root: C:\a.exe gives C:, and JoinPath
  // puts the backslash back.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The install folder of the platform, or empty. A folder that is not fully
// qualified counts as unreadable: code is loaded only by a full path.
std::wstring PlatformInstallDir(const wchar_t* platformKeyPath) {
  Halden::UniqueRegKey key = OpenPlatformKey(platformKeyPath);
  std::wstring folder;
  if (!key || !ReadPlatformString(key.Get(), Zyr::kValueInstallDir32, Zyr::kInstallDir32MaxChars * sizeof(wchar_t),
                                  &folder)) {
    return std::wstring();
  }
  return IsFullyQualifiedPath(folder.c_str()) ? folder : std::wstring();
}

// Covers both sources of a result: the first two codes come from opening the file, the last from
// the signature check.
bool IsNotFound(LONG result) {
  return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND || result == CRYPT_E_FILE_ERROR;
}

// The three codes beside 0 let the component load; another result, such as a digest that does not
// match, stops it.
bool IsAcceptedComponentResult(LONG result) {
  return result == 0 || result == CRYPT_E_SECURITY_SETTINGS || result == CERT_E_EXPIRED ||
         result == CERT_E_REVOCATION_FAILURE;
}

// Opens the component without write or delete sharing, so that the file that
// was verified is the file that gets loaded, and verifies its signature.
LONG VerifyComponent(const std::wstring& path, Halden::UniqueFile* file) {
  file->Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  // The caller gets a plain Win32 code here and a trust code further down, in the same return
  // value.
  if (!*file) return static_cast<LONG>(GetLastError());
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = path.c_str();
  fileInfo.hFile = file->Get();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = Zyr::kComponentVerifyProvFlags;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call allocates state that this second call frees. It needs the same structure, and
  // its own result is not used, so the verdict is saved first.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

int GetComponentInterface(const wchar_t* platformKeyPath, const wchar_t* libraryName, const char* interfaceName,
                          void** out, HMODULE module) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (libraryName == nullptr || interfaceName == nullptr) return ERROR_INVALID_PARAMETER;
  const size_t length = wcslen(libraryName);
  if (length > Zyr::kComponentNameMaxChars) return ERROR_INVALID_PARAMETER;

  // Names under three characters are sent down the path branch, where the full-path test refuses
  // them with 87. A name such as sub\x.dll is not a path in this sense and is looked up below the
  // install folder.
  const bool givenAsPath = length < 3 || libraryName[0] == L'\\' || libraryName[1] == L':';
  std::wstring path;
  if (givenAsPath) {
    if (!IsFullyQualifiedPath(libraryName)) return ERROR_INVALID_PARAMETER;
    path = libraryName;
  } else {
    const std::wstring folder = PlatformInstallDir(platformKeyPath);
    if (!folder.empty()) path = JoinPath(folder, libraryName);
  }

  // Lives to the end of the function, so the verified file stays closed to writing and deleting
  // while LoadLibraryExW opens it by path.
  Halden::UniqueFile file;
  // Without an install folder the result is the same as for a missing file, so both cases reach
  // the second folder through one test.
  LONG result = path.empty() ? ERROR_FILE_NOT_FOUND : VerifyComponent(path, &file);
  // A component that exists but fails verification ends the search, and so does a missing file
  // given by full path.
  if (IsNotFound(result) && !givenAsPath) {
    // Next to the calling module, never in the current directory.
    OutputDebugStringW(Zyr::kComponentNotInInstallDirText);
    const std::wstring folder = ModuleFolder(module);
    if (folder.empty()) return ERROR_FILE_NOT_FOUND;
    path = JoinPath(folder, libraryName);
    result = VerifyComponent(path, &file);
  }
  if (!IsAcceptedComponentResult(result)) {
    wchar_t programPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, programPath, MAX_PATH);
    OutputDebugStringW(Halden::FormatString(Zyr::kComponentVerifyFailedFormat, programPath, path.c_str(),
                                            static_cast<unsigned int>(result))
                           .c_str());
    return static_cast<int>(result);
  }

  // The flag resolves the component's own dependencies from its folder instead of the program's.
  // It needs a full path, which both ways of building path provide.
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    const DWORD error = GetLastError();
    return error != 0 ? static_cast<int>(error) : ERROR_FILE_NOT_FOUND;
  }
  auto getInterface =
      reinterpret_cast<NotComDllGetInterfaceFn>(GetProcAddress(library, Zyr::kComponentGetInterfaceExport));
  if (getInterface == nullptr) {
    // Read before FreeLibrary, which may overwrite it. The replacement for 0 keeps a failure from
    // looking like success.
    const DWORD error = GetLastError();
    FreeLibrary(library);
    return error != 0 ? static_cast<int>(error) : ERROR_PROC_NOT_FOUND;
  }
  const int status = getInterface(interfaceName, out);
  // On success the library stays loaded for as long as its interface lives:
  // here, for the life of the process.
  if (status != 0 || *out == nullptr) {
    *out = nullptr;
    FreeLibrary(library);
  }
  // Can be 0 with a null *out, when the component reports success without giving an interface, so
  // callers test the pointer too.
  return status;
}

}  // namespace

void InitTrustContext(TrustContext* context, const wchar_t* platformKeyPath) {
  *context = TrustContext();
  // The lists are set before the platform key is opened, so a machine without the platform still
  // gets a complete context for the signer check.
  context->acceptedNames = kBuildAcceptedNames;
  context->acceptedRoots = kBuildRoots.data();
  context->acceptedRootCount = kBuildRoots.size();
  context->deniedSerials = kBuildDeniedSerials;
  context->trustedList = &GetTrustedList();

  Halden::UniqueRegKey key = OpenPlatformKey(platformKeyPath);
  if (!key) return;
  context->platformVersion = PlatformVersion(key.Get());
  // Closed early because GetComponentInterface opens the key again for itself.
  key.Reset();

  void* validation = nullptr;
  // The result is not needed: on failure the pointer stays null, and ValidateWithValidationControl
  // then answers 5. With a null module the second folder is the running program's.
  GetComponentInterface(platformKeyPath, Zyr::kValidationLibraryName, Zyr::kValidationInterfaceName, &validation,
                        nullptr);
  context->validationInterface = static_cast<ICfyValidationControl*>(validation);
}

namespace {

TrustContext g_processTrustContext;

// Returns TRUE even when no component was loaded, so the outcome is final: a platform installed
// later is noticed by the next process, not this one.
BOOL CALLBACK InitProcessTrustContext(PINIT_ONCE, PVOID, PVOID*) {
  InitTrustContext(&g_processTrustContext, Zyr::kPlatformKeyPath);
  return TRUE;
}

}  // namespace

const TrustContext& GetTrustContext() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  // The first caller builds the context while others wait; afterwards it is read without a lock.
  // The initialization must not call GetTrustContext or CheckFileSignature, since it would wait
  // for itself.
  InitOnceExecuteOnce(&once, InitProcessTrustContext, nullptr, nullptr);
  return g_processTrustContext;
}

int NotComDllGetInterface(const wchar_t* libraryName, const char* interfaceName, void** out, HMODULE module) {
  return GetComponentInterface(Zyr::kPlatformKeyPath, libraryName, interfaceName, out, module);
}

int ValidateWithValidationControl(const TrustContext& context, const wchar_t* path) {
  if (context.validationInterface == nullptr) return ERROR_ACCESS_DENIED;
  // One comparison selects both the flags sent and the bit tested in the reply. The two have to
  // change together, or the reply is read with the wrong bit.
  const bool newFlags = context.platformVersion >= Zyr::kPlatformVersionNewFlags;
  // Zeroed so that a call which fills in nothing reads as not trusted, as its return value is
  // ignored.
  DWORD results[2] = {0, 0};
  context.validationInterface->ValidateFile(
      path, newFlags ? Zyr::kValidationFlagsFrom1505 : Zyr::kValidationFlagsBefore1505, results);
  const DWORD signedBit = newFlags ? Zyr::kValidationSignedBitFrom1505 : Zyr::kValidationSignedBitBefore1505;
  const bool trusted = (results[0] & Zyr::kValidationTrustedBit) != 0 && (results[1] & signedBit) != 0;
  return trusted ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

int ValidateFileTrust(const TrustContext& context, const wchar_t* path, HANDLE file) {
  if (path == nullptr || *path == L'\0' || !IsFullyQualifiedPath(path)) return ERROR_INVALID_PARAMETER;
  // Trust from the component is final, while its refusal or absence merely passes the file on to
  // the publisher check.
  if (ValidateWithValidationControl(context, path) == ERROR_SUCCESS) return ERROR_SUCCESS;
  TrustedList& list = context.trustedList != nullptr ? *context.trustedList : GetTrustedList();
  return VerifyPublisherSignature(list, path, Zyr::kTrustedListVersionFloor, context.acceptedNames,
                                  context.acceptedRoots, context.acceptedRootCount, context.deniedSerials, file)
             ? ERROR_SUCCESS
             : ERROR_ACCESS_DENIED;
}

int CheckFileSignature(const wchar_t* path) {
  // Tested here as well as in ValidateFileTrust, so that a bad path returns 87 without building
  // the process-wide context.
  if (path == nullptr || *path == L'\0' || !IsFullyQualifiedPath(path)) return ERROR_INVALID_PARAMETER;
  return ValidateFileTrust(GetTrustContext(), path);
}

int CheckFileSignature(const wchar_t* path, HANDLE file) {
  if (path == nullptr || *path == L'\0' || !IsFullyQualifiedPath(path)) return ERROR_INVALID_PARAMETER;
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return ERROR_INVALID_PARAMETER;
  // Without this, a handle on one file could be paired with the path of another, and the answer
  // would not belong to the file the caller goes on to use.
  if (!IsSameFile(file, path)) return ERROR_ACCESS_DENIED;
  return ValidateFileTrust(GetTrustContext(), path, file);
}

bool VerifyWithTrustedList(TrustedList& list, const wchar_t* path, unsigned int versionFloor,
                           const wchar_t* const* names, const CertThumbprint* thumbprints, size_t count,
                           const wchar_t* const* serials, HANDLE file) {
  // An installed list is tried before the build's lists, so that its deny and
  // narrowing entries hold from the first check on, not only once some file
  // has failed the build's lists.
  if (!list.IsLoaded()) list.LoadLocked();
  TrustedList::Verdict verdict = list.Verify(path, versionFloor, file);
  // A global atom is visible across processes and here asks for a reload of the list. Without it a
  // rejection stands; with it the file gets one more try against the list just read.
  if (verdict == TrustedList::Verdict::kRejected && GlobalFindAtomW(Zyr::kTrustedListAtomName) != 0) {
    list.Reload();
    verdict = list.Verify(path, versionFloor, file);
  }
  // The build's lists decide only when the trusted list is not in force. They cannot overturn its
  // rejection.
  if (verdict != TrustedList::Verdict::kNotInForce) return verdict == TrustedList::Verdict::kAccepted;
  return VerifySigners(path, names, thumbprints, count, serials, file);
}

bool VerifyWithTrustedList(const wchar_t* path, unsigned int versionFloor, const wchar_t* const* names,
                           const CertThumbprint* thumbprints, size_t count, const wchar_t* const* serials) {
  return VerifyWithTrustedList(GetTrustedList(), path, versionFloor, names, thumbprints, count, serials);
}

// Tries a cabinet at most twice: once as things stand and, if it fails, once more after a list
// from inside it was taken over. Other file types, and cabinets that yield no list, fail after the
// first try.
bool VerifyPublisherSignature(TrustedList& list, const wchar_t* path, unsigned int versionFloor,
                              const wchar_t* const* names, const CertThumbprint* thumbprints, size_t count,
                              const wchar_t* const* serials, HANDLE file) {
  if (VerifyWithTrustedList(list, path, versionFloor, names, thumbprints, count, serials, file)) return true;
  if (path == nullptr || !EqualsIgnoreCase(PathFindExtensionW(path), Zyr::kCabinetExtension)) return false;
  if (!ExtractTrustedListFromCabinet(list, path)) return false;
  return VerifyWithTrustedList(list, path, versionFloor, names, thumbprints, count, serials, file);
}

bool VerifyPublisherSignature(const wchar_t* path, unsigned int versionFloor, const wchar_t* const* names,
                              const CertThumbprint* thumbprints, size_t count, const wchar_t* const* serials) {
  return VerifyPublisherSignature(GetTrustedList(), path, versionFloor, names, thumbprints, count, serials);
}
