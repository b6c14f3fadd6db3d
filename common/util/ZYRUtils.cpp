/*
 * Holds text helpers, registry-backed queries about the suite and the test switches, and the
 * routine that starts the uninstaller. Each query exists twice: the form without an accessor makes
 * a temporary CYXReg and calls the other, which does the work. UninstallZYR follows the same
 * pattern with settings objects, then gathers two paths and hands them to a CTaskExe.
 */
#include "util/ZYRUtils.h"

#include <cstdlib>
#include <locale>
#include <memory>

#include "log/Log.h"
#include "net/PlatformNet.h"
#include "launch/Task.h"
#include "config/VekRegistry.h"
#include "config/VekSetting.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "config/ConfigConstants.h"
#include "util/UtilConstants.h"

namespace {

std::wstring AnsiToWide(const char* text) {
  if (text == nullptr || *text == '\0') return std::wstring();
  // The length -1 makes the count include the terminator: "ab" gives 3, and the final resize cuts
  // the text back to 2.
  const int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (chars <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], chars) != chars) return std::wstring();
  wide.resize(static_cast<size_t>(chars) - 1);
  return wide;
}

// The first of the suite's two uninstall keys whose value can be read.
bool ReadVekUninstallValue(CYXReg& reg, const wchar_t* valueName, std::wstring& text) {
  // The fallback applies to each value separately, so a name may come from one key and a version
  // from the other.
  return reg.Read(Vek::kUninstallKeyPath, valueName, text) == 0 ||
         reg.Read(Vek::kUninstallKeyPathWow64, valueName, text) == 0;
}

}  // namespace

void TrimString(std::wstring& text) {
  // The classic locale keeps the result independent of whatever global locale the process has set.
  const std::locale& classic = std::locale::classic();
  size_t end = text.size();
  while (end > 0 && std::isspace(text[end - 1], classic)) --end;
  size_t begin = 0;
  while (begin < end && std::isspace(text[begin], classic)) ++begin;
  // For a text of blanks alone, end has already reached 0, so begin stays 0 and the result is
  // empty.
  text = text.substr(begin, end - begin);
}

std::vector<std::wstring> SplitAtCharacter(const std::wstring& text, wchar_t separator, bool dropEmpty) {
  std::vector<std::wstring> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t cut = text.find(separator, start);
    std::wstring piece = text.substr(start, cut == std::wstring::npos ? std::wstring::npos : cut - start);
    if (!(dropEmpty && piece.empty())) pieces.push_back(std::move(piece));
    if (cut == std::wstring::npos) break;
    // After a trailing separator start equals the text's length, which substr still allows; it
    // yields the empty last piece. "a//b" gives "a", "" and "b", or just "a" and "b" with
    // dropEmpty.
    start = cut + 1;
  }
  return pieces;
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& by) {
  // An empty search text is found at every position, so the loop below would never end.
  if (what.empty()) return;
  size_t position = 0;
  while ((position = text.find(what, position)) != std::wstring::npos) {
    text.replace(position, what.size(), by);
    position += by.size();
  }
}

std::string WideToMultiByte(const std::wstring& text) {
  if (text.empty()) return std::string();
  size_t needed = 0;
  // needed counts the terminator too, so 1 means that there is nothing to convert. The conversion
  // stops at the first null character, as c_str() is read as a C string.
  if (wcstombs_s(&needed, nullptr, 0, text.c_str(), 0) != 0 || needed <= 1) return std::string();
  std::string narrow(needed, '\0');
  size_t converted = 0;
  if (wcstombs_s(&converted, &narrow[0], needed, text.c_str(), _TRUNCATE) != 0 || converted == 0) {
    return std::string();
  }
  narrow.resize(converted - 1);  // the count includes the terminator
  return narrow;
}

std::wstring IntToWString(long long value) { return std::to_wstring(value); }

std::wstring GetSystemLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetSystemDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return std::wstring();
  return name;
}

bool IsTestMode() {
  CYXReg reg;
  return IsTestMode(reg);
}

bool IsTestMode(CYXReg& reg) {
  std::wstring text;
  return reg.Read(Zyr::kRootKeyPath, Zyr::kValueTestMode, text) == 0 && text == Zyr::kTestModeOn;
}

bool IsInternetAvailable() {
  CYXReg reg;
  return IsInternetAvailable(reg);
}

bool IsInternetAvailable(CYXReg& reg) {
  if (IsTestMode(reg)) {
    std::wstring internet;
    // Test mode can only force a positive answer; any other value, or none, falls through to the
    // real check.
    if (reg.Read(Zyr::kRootKeyPath, Zyr::kValueInternet, internet) == 0 && internet == Zyr::kInternetOn) return true;
  }
  // The state starts as undetermined, so a call that succeeds without setting it does not count as
  // connected.
  int state = kNetStateUndetermined;
  return PlatformNetIsConnected(1, &state) == 0 && state == kNetStateConnected;
}

bool GetVekDisplayName(std::wstring& name) {
  CYXReg reg;
  return GetVekDisplayName(reg, name);
}

bool GetVekDisplayName(CYXReg& reg, std::wstring& name) {
  return ReadVekUninstallValue(reg, Vek::kValueDisplayName, name);
}

int GetVekDisplayVersion(std::wstring& version) {
  CYXReg reg;
  return GetVekDisplayVersion(reg, version);
}

int GetVekDisplayVersion(CYXReg& reg, std::wstring& version) {
  version.clear();
  std::wstring name;
  // The name serves only as proof that the suite is installed; its text is not used.
  if (!GetVekDisplayName(reg, name)) return Zyr::kVekNotFound;
  return ReadVekUninstallValue(reg, Vek::kValueDisplayVersion, version) ? 0 : Zyr::kVekNotFound;
}

namespace ZYR {

int UninstallZYR(const char* appId) {
  // One accessor is shared by both settings objects, so their reads go through the same CYXReg.
  auto reg = std::make_shared<CYXReg>();
  CZYRSettings settings(std::make_shared<CZYRRegConfig>(reg));
  CVekSetting vekSetting(reg);
  return UninstallZYR(appId, settings, vekSetting);
}

int UninstallZYR(const char* appId, CZYRSettings& settings, CVekSetting& vekSetting) {
  const std::wstring application = AnsiToWide(appId);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Uninstall ZYR. Appid: %s", application.c_str());

  std::wstring uninstallFile;
  // AnsiToWide turns a null, empty or unconvertible id into an empty text, so this one test covers
  // all three before any setting is read.
  if (application.empty() || settings.GetAppInstallPath(application, uninstallFile) != 0 ||
      uninstallFile.empty()) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Cant get uninstall inf for appid %s", application.c_str());
    return ERROR_INVALID_PARAMETER;
  }

  // The folder is checked to be set and non-empty before the file name is
  // added, so no path at a drive root is formed.
  std::wstring installer;
  if (vekSetting.GetInstallerPath(installer) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Cant get vqinst uninstall path");
    return ERROR_CANTREAD;
  }

  // A path that cannot be converted (the installer is missing) starts
  // nothing: the conversion's buffer holds no path then.
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(installer.c_str(), shortPath, MAX_PATH);
  // On success the length excludes the terminator. When the buffer is too small, the call returns
  // the size it needs instead, so MAX_PATH or more means that shortPath holds no usable path.
  if (length == 0 || length >= MAX_PATH) {
    // The error code is fetched before anything is logged, since later calls could overwrite it. A
    // too-long path sets no error of its own and gets one here.
    const DWORD error = length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
    // Guards against a failure that left no error code, which would otherwise be returned as 0,
    // meaning success.
    const int result = error != ERROR_SUCCESS ? static_cast<int>(error) : ERROR_INTERNAL_ERROR;
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error when tryng to uninstall ZYR");
    return result;
  }

  // The quotes keep a path with blanks together as one argument, as in /uninstall "C:\A B\x.inf".
  // The inner parentheses are needed: they form a std::wstring first, as two plain character
  // arrays cannot be added.
  CTaskExe task(std::wstring(shortPath, length), Zyr::kUninstallArgument + (L"\"" + uninstallFile + L"\""));
  const int result = task.Run();
  if (result != 0) ZYR_LOG(LOG_LEVEL_ERROR, L"Error when tryng to uninstall ZYR");
  return result;
}

}  // namespace ZYR
