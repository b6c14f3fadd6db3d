/*
 * Finds the shared installer's folder in the registry and copies the installer from there into a
 * package folder. CopyDefaultInstallerToPath gets the folder from GetInstallerPathFromSetting,
 * forms both full paths and leaves the decision about an existing target to the copy call itself.
 * Its false result covers a copy that was made as well as a failure, so only the log tells these
 * apart.
 */
#include "DefaultInstaller.h"

#include <windows.h>

#include "system/FormatString.h"
#include "InstallUpdateConstants.h"
#include "log/Log.h"
#include "registry/RegKey.h"
#include "config/VekRegistry.h"

std::wstring GetInstallerPathFromSetting() {
  Halden::CRegKey key;
  // KEY_WOW64_64KEY selects the 64-bit registry view, so a 32-bit process is not redirected to its
  // own branch.
  const LONG openResult = key.Open(HKEY_LOCAL_MACHINE, Vek::kInstallerSettingsKeyPath, KEY_READ | KEY_WOW64_64KEY);
  if (openResult != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING,
              L"Unable to open key %s to get installer path. Error: %d. VqInst may not be installed.",
              Vek::kInstallerSettingsKeyPath, static_cast<int>(openResult));
    return std::wstring();
  }
  wchar_t buffer[Zyr::Plugin::kInstallDirChars] = {};
  ULONG chars = Zyr::Plugin::kInstallDirChars;
  const LONG readResult = key.QueryStringValue(Vek::kValueInstallDir, buffer, &chars);
  if (readResult != ERROR_SUCCESS) {
    ZYR_LOG(LOG_LEVEL_ERROR,
            Halden::FormatString(L"Unable to retrieve installer path from key %s, value %s, Error: %d",
                                 Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir, static_cast<int>(readResult))
                .c_str());
    return std::wstring();
  }
  std::wstring folder(buffer);
  if (folder.empty()) return folder;
  if (folder.back() != L'\\') {
    // The path, the backslash and the terminator must together fit kInstallDirChars. If that were
    // 10, a folder of 8 characters would get its backslash, and one of 9 would be returned without
    // it.
    if (folder.size() + 1 >= Zyr::Plugin::kInstallDirChars) {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"Unable to append backslash to installer path retrieved from registry: %s",
                folder.c_str());
    } else {
      folder += L'\\';
    }
  }
  return folder;
}

bool CopyDefaultInstallerToPath(const wchar_t* programName, const wchar_t* targetFolder) {
  if (programName == nullptr || targetFolder == nullptr) return false;
  if (_wcsicmp(programName, Vek::kInstallerFileName) != 0) return false;

  std::wstring sharedFolder = GetInstallerPathFromSetting();
  // No path is formed from an empty folder: "\vqinst.exe" would name a file
  // at the root of the current drive.
  if (sharedFolder.empty()) return false;
  // Needed for a folder that came back without its backslash because of the length limit; this
  // string has no such limit.
  if (sharedFolder.back() != L'\\') sharedFolder += L'\\';
  const std::wstring source = sharedFolder + Vek::kInstallerFileName;
  const std::wstring target = std::wstring(targetFolder) + L"\\" + Vek::kInstallerFileName;

  // TRUE makes the copy fail when the target exists, so the package's own installer is never
  // overwritten and no separate existence test is needed.
  if (CopyFileW(source.c_str(), target.c_str(), TRUE)) {
    ZYR_LOGF2(LOG_LEVEL_NORMAL, L"installation: copied %s\\VqInst.exe to %s", sharedFolder.c_str(), targetFolder);
    return false;
  }
  // Taken before any logging, since a later API call may replace the thread's last error.
  const DWORD error = GetLastError();
  // CopyFileW refuses an existing target with ERROR_FILE_EXISTS, not
  // ERROR_ALREADY_EXISTS; both mean the package brought its own installer.
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING,
              L"Shared VqInst.exe from %s not being used - using VqInst.exe downloaded with product",
              sharedFolder.c_str());
    return true;
  }
  ZYR_LOG(LOG_LEVEL_ERROR, Halden::FormatString(L"Failed to copy VqInst.exe from %s to %s. Error: %d",
                                                sharedFolder.c_str(), targetFolder, static_cast<int>(error))
                               .c_str());
  return false;
}
