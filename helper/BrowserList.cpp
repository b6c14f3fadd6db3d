/*
 * Lists the installed browsers with name, product version and a default mark, from the clients
 * registered in the registry. Build takes the default client first, then enumerates the machine's
 * clients, and last looks for a per-user Chrome. For each client BuildEntry reads the display name
 * and a command line, FindProgram cuts that down to an existing file, and ProductVersion reads the
 * file's version resource. Add drops repeated names, so the order of these steps decides which
 * entry is kept.
 */
#include "BrowserList.h"

#include <algorithm>
#include <cwctype>

#include "system/FormatString.h"
#include "HelperConstants.h"
#include "system/UniqueHandle.h"

namespace {

// A text value (default value for a null name) of root\path, read into a
// buffer of 260 characters.
bool ReadText(HKEY root, const std::wstring& path, const wchar_t* valueName, std::wstring& text) {
  Halden::UniqueRegKey key;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS) return false;
  wchar_t buffer[Helper::kRegistryTextChars] = {};
  DWORD type = 0;
  // One character is held back for the terminator written below; a longer value makes the query
  // fail rather than being cut.
  DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
  if (::RegQueryValueExW(key.Get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Registry text may be stored without its zero. At most 518 bytes are read, so the index is at
  // most 259, the last element.
  buffer[bytes / sizeof(wchar_t)] = L'\0';
  text = buffer;
  return true;
}

// Lower-cases text for marker searches, so the markers themselves must be lower case to match.
std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

void TrimQuotesAndBlanks(std::wstring& text) {
  const auto isTrimmed = [](wchar_t c) { return c == L'"' || c == L' ' || c == L'\t'; };
  while (!text.empty() && isTrimmed(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && isTrimmed(text[start])) ++start;
  text.erase(0, start);
}

bool IsExistingFile(const std::wstring& path) {
  // A missing path and a directory both count as no file.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring ClientKeyPath(const std::wstring& clientName) {
  return std::wstring(Helper::kStartMenuInternetKeyPath) + L"\\" + clientName;
}

}  // namespace

CBrowserList::CBrowserList(HKEY machineRoot, HKEY userRoot) : machineRoot_(machineRoot), userRoot_(userRoot) {}

// The pointer refers into entries_ and is no longer valid once Build clears the list. Null means
// that no default could be resolved.
const CBrowserList::Entry* CBrowserList::DefaultBrowser() const {
  for (const Entry& entry : entries_) {
    if (entry.isDefault) return &entry;
  }
  return nullptr;
}

// The first entry of a name wins. As Build adds the default browser first, a later client with the
// same display name cannot displace it or its mark.
void CBrowserList::Add(const Entry& entry) {
  for (const Entry& listed : entries_) {
    if (listed.name == entry.name) return;
  }
  entries_.push_back(entry);
}

void CBrowserList::Build() {
  entries_.clear();
  std::wstring defaultClient;
  // The user's choice takes precedence; the machine's is read only when the user's cannot be.
  if (!ReadText(userRoot_, Helper::kStartMenuInternetKeyPath, nullptr, defaultClient) &&
      !ReadText(machineRoot_, Helper::kStartMenuInternetKeyPath, nullptr, defaultClient)) {
    defaultClient.clear();
  }
  if (!defaultClient.empty()) {
    Entry entry;
    if (BuildEntry(defaultClient, entry)) {
      entry.isDefault = true;
      Add(entry);
    }
  }

  Halden::UniqueRegKey clients;
  if (::RegOpenKeyExW(machineRoot_, Helper::kStartMenuInternetKeyPath, 0, KEY_READ, clients.Put()) != ERROR_SUCCESS) {
    return;
  }
  bool chromeSeen = false;
  for (DWORD index = 0;; ++index) {
    wchar_t name[Helper::kSubKeyNameChars] = {};
    // RegEnumKeyExW overwrites this with the name's length, so it has to be set again for each
    // key.
    DWORD nameChars = Helper::kSubKeyNameChars;
    const LONG result = ::RegEnumKeyExW(clients.Get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // A key that cannot be read is skipped by moving to the next index.
    if (result != ERROR_SUCCESS) continue;
    const std::wstring clientName(name, nameChars);
    std::wstring displayName;
    if (!ReadText(machineRoot_, ClientKeyPath(clientName), nullptr, displayName)) continue;
    // Noted before the default client is skipped; otherwise Chrome as the default would be looked
    // up again below.
    if (Lower(clientName).find(Helper::kChromeClientMarker) != std::wstring::npos) chromeSeen = true;
    if (clientName == defaultClient) continue;
    Entry entry;
    if (BuildEntry(clientName, entry)) Add(entry);
  }

  if (chromeSeen) return;
  // A per-user installation of that browser registers no client key.
  const std::wstring chromeKey =
      Halden::FormatString(Helper::kUserUninstallKeyFormat, Helper::kUserUninstallKeyPath, Helper::kChromeUninstallKeyName);
  Entry chrome;
  if (ReadText(userRoot_, chromeKey, Helper::kValueDisplayName, chrome.name) &&
      ReadText(userRoot_, chromeKey, Helper::kValueVersion, chrome.version)) {
    Add(chrome);
  }
}

// Name and command come from the machine root even for a default chosen by the user. Any missing
// piece returns false, and entry is filled only at the end, so a failure leaves it unchanged.
bool CBrowserList::BuildEntry(const std::wstring& clientName, Entry& entry) const {
  const std::wstring clientKey = ClientKeyPath(clientName);
  std::wstring displayName;
  if (!ReadText(machineRoot_, clientKey, nullptr, displayName)) return false;
  std::wstring command;
  // The icon location serves as a substitute because it usually names the program file too.
  if (!ReadText(machineRoot_, clientKey + L"\\" + Helper::kOpenCommandSubKey, nullptr, command) &&
      !ReadText(machineRoot_, clientKey + L"\\" + Helper::kDefaultIconSubKey, nullptr, command)) {
    return false;
  }

  wchar_t expanded[Helper::kExpandedTextChars] = {};
  const DWORD expandedChars = ::ExpandEnvironmentStringsW(command.c_str(), expanded, Helper::kExpandedTextChars);
  // The returned count includes the terminator; zero is a failure and a count above the buffer
  // size means it did not fit, and in both cases the command stays unexpanded.
  if (expandedChars != 0 && expandedChars <= Helper::kExpandedTextChars && command != expanded) {
    command = expanded;
    if (Lower(command).find(Helper::kRundll32Marker) != std::wstring::npos) return false;
  }

  std::wstring program;
  if (!FindProgram(command, program)) return false;
  std::wstring version;
  if (!ProductVersion(program, version)) return false;
  // A program without a useful version resource gets its version from the user's uninstall key
  // named after the client.
  if (version == Helper::kZeroVersion) {
    const std::wstring uninstallKey = std::wstring(Helper::kUserUninstallKeyPath) + L"\\" + clientName;
    if (!ReadText(userRoot_, uninstallKey, Helper::kValueVersion, version)) return false;
  }
  entry.name = displayName;
  entry.version = version;
  entry.isDefault = false;
  return true;
}

// Tries the whole text, then drops one blank-separated word at a time from the end, so paths with
// blanks work without quotes. With "C:\My App\a.exe" -x in the command, the first try fails, -x is
// cut off, the closing quote is trimmed, and C:\My App\a.exe is found.
bool CBrowserList::FindProgram(const std::wstring& command, std::wstring& program) {
  // Cuts off an icon index: a.exe,0 becomes a.exe. Without a comma find returns npos and the whole
  // text is kept.
  std::wstring text = command.substr(0, command.find(L','));
  TrimQuotesAndBlanks(text);
  while (!text.empty()) {
    while (!text.empty() && text.back() == L' ') text.pop_back();
    if (!text.empty() && IsExistingFile(text)) {
      program = text;
      return true;
    }
    const size_t lastBlank = text.rfind(L' ');
    if (lastBlank == std::wstring::npos) return false;
    text.erase(lastBlank);
    TrimQuotesAndBlanks(text);
  }
  return false;
}

bool CBrowserList::ProductVersion(const std::wstring& program, std::wstring& version) {
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(program.c_str(), 0, size, data.data())) return false;
  // VerQueryValueW points info into data, so data must live until the version is formatted.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT infoBytes = 0;
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoBytes) || info == nullptr ||
      infoBytes < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  // Each 32-bit half carries two numbers: 0x00060001 gives 6 and 1.
  version = Halden::FormatString(Helper::kVersionFormat, HIWORD(info->dwProductVersionMS),
                                 LOWORD(info->dwProductVersionMS), HIWORD(info->dwProductVersionLS),
                                 LOWORD(info->dwProductVersionLS));
  return true;
}
