/*
 * Answers which LCID to use by matching the system's languages against a language map, with the
 * map's defaults as the second choice. The first query loads the map: from the configured folder
 * or, when none is set, from the default place, then the suite's folder, then a subfolder of it
 * named in the registry. Only a successful load is remembered, so after a failure the next query
 * searches again. The map folder is kept as a bare pointer, so its text must outlive the object
 * and its copies.
 */
#include "Locpick.h"

#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

#include "log/LogConstants.h"
#include "log/Log.h"
#include "LocpickConstants.h"
#include "config/VekRegistry.h"
#include "registry/ProtectedRegValue.h"
#include "registry/RegistryConstants.h"
#include "system/UniqueHandle.h"

using namespace Locpick;

// Lines of the shared selection carry the name of the public operation.
#define LOCPICK_LOGF1(function, format, a1)                                                 \
  do {                                                                                      \
    if (IsLogLevelEnabled(LOG_LEVEL_NORMAL))                                                \
      LogFormat1(LOG_LEVEL_NORMAL, ZYR_LOG_SOURCE_FILE, (function), __LINE__, (format), a1); \
  } while (0)

namespace {

constexpr wchar_t kGetLcidFunction[] = L"CLocpick::_GetLCID";
constexpr wchar_t kGetLcidForUvoFunction[] = L"CLocpick::_GetLCIDForUvo";

// Gives an empty text for a code the system has no message for. Inserts are ignored because no
// arguments are supplied, and the trailing line break is cut so that the log entry stays on one
// line.
std::wstring SystemMessage(DWORD code) {
  wchar_t text[Halden::kSystemMessageMaxChars + 1] = {};
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        0, text, Halden::kSystemMessageMaxChars, nullptr);
  std::wstring message(text, length < Halden::kSystemMessageMaxChars ? length : Halden::kSystemMessageMaxChars);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  return message;
}

// "Install Dir" of the suite, read in the clear.
bool ReadInstallDir(std::wstring* folder) {
  std::vector<wchar_t> text(kSuiteReadChars, L'\0');
  DWORD type = REG_NONE;
  DWORD bytes = kSuiteReadChars * sizeof(wchar_t);
  if (ReadProtectedRegValue(Vek::kSuiteKeyPath, Vek::kValueInstallDir, &type, text.data(), &bytes, 0) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  // A registry string need not end in a null, so the scan is bounded by the buffer. An empty value
  // counts as not found and lets the next source be tried.
  folder->assign(text.data(), wcsnlen(text.data(), kSuiteReadChars));
  return !folder->empty();
}

// The folder of the server registered for the suite's COM class.
bool ReadServerFolder(std::wstring* folder) {
  // The suite's own (32-bit) view first, whatever the bitness of this process.
  constexpr REGSAM kViews[] = {Halden::kSuiteRegistryView, KEY_WOW64_64KEY};
  // The first subkey that opens in either view decides: if its default value is unreadable, of
  // another type or without a folder, the search ends with false and later subkeys are not tried.
  for (const wchar_t* subkey : kSuiteServerSubkeys) {
    const std::wstring path = std::wstring(kClassKeyPrefix) + Vek::kSuiteServerClsid + subkey;
    Halden::UniqueRegKey key;
    for (REGSAM view : kViews) {
      if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Put()) == ERROR_SUCCESS) {
        break;
      }
    }
    if (!key) continue;
    // One character more than the query is told about, so the text stays terminated even when the
    // stored value fills the whole offered size.
    std::vector<wchar_t> text(kSuiteReadChars + 1, L'\0');
    DWORD type = REG_NONE;
    DWORD bytes = kSuiteReadChars * sizeof(wchar_t);
    if (::RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return false;
    }
    std::wstring server(text.data(), wcsnlen(text.data(), bytes / sizeof(wchar_t)));
    // A quoted path would otherwise hand its opening quote to the folder. The size test makes sure
    // that something is left between the quotes.
    if (server.size() > 2 && server.front() == L'"' && server.back() == L'"') {
      server = server.substr(1, server.size() - 2);
    }
    // Only a path with a folder names one; a bare file name would make the
    // map be looked up in the current folder.
    const size_t slash = server.find_last_of(L'\\');
    if (slash == std::wstring::npos) return false;
    // The backslash is kept: for C:\Suite\server.exe it is at index 8, and the first 9 characters
    // give C:\Suite\.
    folder->assign(server, 0, slash + 1);
    return true;
  }
  return false;
}

}  // namespace

CLocpick::CLocpick() : CLocpick(nullptr) {}

CLocpick::CLocpick(const wchar_t* folder) : mapFolder_(folder) {}

CLocpick::~CLocpick() = default;

CLocpick::CLocpick(const CLocpick& other)
    : VqHDXMLDirectMapReaderEx(other), initialized_(other.initialized_), mapFolder_(other.mapFolder_) {}

// Moving the base leaves the members declared here alone, so they can still be read from the
// source afterwards.
CLocpick::CLocpick(CLocpick&& other) noexcept
    : VqHDXMLDirectMapReaderEx(std::move(other)), initialized_(other.initialized_), mapFolder_(other.mapFolder_) {
  // The map has gone to the new object; the source has to load one again before it can answer.
  other.initialized_ = FALSE;
}

CLocpick& CLocpick::operator=(const CLocpick& other) {
  if (this == &other) return *this;
  VqHDXMLDirectMapReaderEx::operator=(other);
  initialized_ = other.initialized_;
  mapFolder_ = other.mapFolder_;
  return *this;
}

CLocpick& CLocpick::operator=(CLocpick&& other) noexcept {
  if (this == &other) return *this;
  VqHDXMLDirectMapReaderEx::operator=(std::move(other));
  initialized_ = other.initialized_;
  mapFolder_ = other.mapFolder_;
  other.initialized_ = FALSE;
  return *this;
}

DWORD CLocpick::Initialize() {
  if (initialized_) return ERROR_SUCCESS;
  DWORD result = LoadLanguageMap(mapFolder_);
  // A folder set by the caller is binding: when its map fails to load, the error is returned and
  // the suite's folders are not searched, so a map from elsewhere is never used in its place.
  if (result != ERROR_SUCCESS && mapFolder_ != nullptr && mapFolder_[0] != L'\0') {
    ZYR_LOGF2(LOG_LEVEL_ERROR, L"Failed to initialize language map: (%d) %s", static_cast<int>(result),
              SystemMessage(result).c_str());
    return result;
  }
  if (result != ERROR_SUCCESS) {
    // Each further source is tried after the one before it failed, and the error logged and
    // returned is that of the last attempt.
    result = LoadDovlLanguage();
    if (result != ERROR_SUCCESS) result = LoadDovlLanguageFromRegistry();
    if (result != ERROR_SUCCESS) {
      ZYR_LOGF2(LOG_LEVEL_ERROR, L"Failed to initialize language map: (%d) %s", static_cast<int>(result),
                SystemMessage(result).c_str());
    }
  }
  initialized_ = result == ERROR_SUCCESS;
  return result;
}

DWORD CLocpick::LoadLanguageMap(const wchar_t* folder) {
  const DWORD result = static_cast<DWORD>(_Init(folder != nullptr ? folder : L"", kLangMapFileName));
  if (result == ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_INFORMATION, L"%s loaded from %s.", kLangMapFileName,
              folder != nullptr ? folder : kLogModulePath);
  }
  return result;
}

// Takes the folder from the install value, else from the registered COM server, else from a
// default under Program Files, and delivers it in its short form. The size counts characters
// including the final null.
DWORD CLocpick::GetSuiteFolder(wchar_t* buffer, DWORD size, bool trailingBackslash) {
  if (buffer == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
  std::wstring folder;
  if (!ReadInstallDir(&folder) && !ReadServerFolder(&folder)) {
    wchar_t programFiles[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles))) {
      buffer[0] = L'\0';
      return kErrorNoProgramFiles;
    }
    folder = std::wstring(programFiles) + Vek::kDefaultSuiteSubFolder;
  }
  const bool endsWithBackslash = !folder.empty() && folder.back() == L'\\';
  // The ending is settled before the size check, since an added backslash needs room too.
  if (trailingBackslash && !endsWithBackslash) folder += L'\\';
  if (!trailingBackslash && endsWithBackslash) folder.pop_back();
  // An opening quote is not part of the path, so the copy starts after it.
  const size_t skip = !folder.empty() && folder.front() == L'"' ? 1 : 0;
  // Equality is refused as well because the null needs a place: 10 characters require a size of at
  // least 11.
  if (folder.size() - skip >= size) return ERROR_INSUFFICIENT_BUFFER;
  wmemcpy(buffer, folder.c_str() + skip, folder.size() - skip + 1);
  // The call may convert in place. It fails for a folder that does not exist, so a stale registry
  // entry ends here as an error. A result not below the size is the room needed, not a length
  // written.
  const DWORD shortLength = ::GetShortPathNameW(buffer, buffer, size);
  if (shortLength == 0) {
    const DWORD error = ::GetLastError();
    // A zero error code would read as success to the caller, so it is replaced.
    return error != ERROR_SUCCESS ? error : ERROR_PATH_NOT_FOUND;
  }
  if (shortLength >= size) return ERROR_INSUFFICIENT_BUFFER;
  return ERROR_SUCCESS;
}

DWORD CLocpick::LoadDovlLanguage() {
  wchar_t folder[kPathChars] = {};
  const DWORD result = GetSuiteFolder(folder, kPathChars, false);
  if (result != ERROR_SUCCESS) return result;
  return LoadLanguageMap(folder);
}

DWORD CLocpick::LoadDovlLanguageFromRegistry() {
  std::wstring subfolder;
  DWORD result = GetRegistryString(kSubstituteValueName, &subfolder);
  if (result != ERROR_SUCCESS) return result;
  // Keeps the unsigned subtraction below from reaching zero or wrapping around.
  if (subfolder.size() >= kPathChars) return ERROR_INSUFFICIENT_BUFFER;
  wchar_t folder[kPathChars] = {};
  // Reserves the subfolder's characters in advance so that wcscat cannot overrun. With a subfolder
  // of 10 characters the suite folder may have at most kPathChars - 11, both together kPathChars -
  // 1, and the last place is left for the null.
  const DWORD room = kPathChars - static_cast<DWORD>(subfolder.size());
  // The backslash is requested because the subfolder's name is appended directly.
  result = GetSuiteFolder(folder, room, true);
  if (result != ERROR_SUCCESS) return result;
  wcscat(folder, subfolder.c_str());
  return LoadLanguageMap(folder);
}

DWORD CLocpick::GetRegistryString(const wchar_t* valueName, std::wstring* value) {
  if (valueName == nullptr || valueName[0] == L'\0' || value == nullptr) return ERROR_INVALID_PARAMETER;
  Halden::UniqueRegKey key;
  LONG result = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Vek::kSubstituteKeyPath, 0, KEY_READ | Halden::kSuiteRegistryView,
                                key.Put());
  if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  wchar_t text[kSubstituteValueChars] = {};
  DWORD type = REG_NONE;
  DWORD bytes = sizeof(text);
  result = ::RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  // Accepts just whole characters ending in a null, since the text is used as a terminated string
  // below. "de" stored in 6 bytes has its null at index 2 and passes; stored in 4 bytes, index 1
  // holds the e and the value is refused.
  if (bytes == 0 || bytes % sizeof(wchar_t) != 0 || text[bytes / sizeof(wchar_t) - 1] != L'\0') {
    return ERROR_INVALID_DATA;
  }
  value->assign(text);
  return ERROR_SUCCESS;
}

DWORD CLocpick::_GetLCID(LCID* lcid) {
  bool defaultUsed = false;
  return GetLCIDWithSource(lcid, &defaultUsed, kGetLcidFunction);
}

DWORD CLocpick::_GetLCIDForUvo(LCID* lcid, int& defaultUsed) {
  bool usedDefault = false;
  const DWORD result = GetLCIDWithSource(lcid, &usedDefault, kGetLcidForUvoFunction);
  // The caller's flag is written on success alone and keeps its old value when the query fails.
  if (result == ERROR_SUCCESS) defaultUsed = usedDefault ? 1 : 0;
  return result;
}

DWORD CLocpick::GetLCIDWithSource(LCID* lcid, bool* defaultUsed, const wchar_t* function) {
  if (lcid == nullptr) return ERROR_INVALID_PARAMETER;
  // Loads the map on demand, so callers of the public queries need no separate Initialize. Without
  // a map the load error is returned and the LCID is left untouched.
  const DWORD initialized = Initialize();
  if (initialized != ERROR_SUCCESS) return initialized;

  std::vector<LCID> list;
  // A failed lookup and an empty list are treated alike: both lead to the defaults. When the list
  // has several entries the first one is the answer, and the rest show up just as the count in the
  // log.
  if (GetOSSupportedLCID(&list) == ERROR_SUCCESS && !list.empty()) {
    *lcid = list.front();
    LOCPICK_LOGF1(function, L"OS to Tarsel mapping is 1 to %d", static_cast<int>(list.size()));
    LOCPICK_LOGF1(function, L"Tarsel mapped lcid=%u found in xml file", static_cast<unsigned>(*lcid));
    *defaultUsed = false;
    return ERROR_SUCCESS;
  }
  LOCPICK_LOGF1(function, L"%s", L"no OS LCID mapping found, returning default lcid");
  const std::vector<LCID> defaults = GetDefaultTarselLCIDs();
  LOCPICK_LOGF1(function, L"default Tarsel mapping is 1 to %d", static_cast<int>(defaults.size()));
  // A map without defaults has no answer to give.
  if (defaults.empty()) return kErrorNoDefault;
  *lcid = defaults.front();
  LOCPICK_LOGF1(function, L"default lcid=%u", static_cast<unsigned>(*lcid));
  *defaultUsed = true;
  return ERROR_SUCCESS;
}
