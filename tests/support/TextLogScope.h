#pragma once
// Switches the machine's text logger on for one test, with the log.ini of a
// program's log folder set to level 1 and process ids in the lines, and puts
// the switch and the log.ini back afterwards.

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "log/LogConstants.h"
#include "log/Logging.h"
#include "system/FileHelpers.h"
#include "log/Log.h"
#include "ini/ObfuscatedIniReader.h"
#include "RegTool.h"

namespace ZyrTest {

// The text log folder of a program of that group, as the logger names it for
// this process's account: a program that does not run as SYSTEM (under Wine
// none does) writes into a folder of its account's own.
inline std::wstring ProgramTextLogFolder(const std::wstring& group, const std::wstring& program) {
  wchar_t programData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
  std::wstring account;
  ETWLogging::CLogging::GetProcessAccountSid(&account);
  return std::wstring(programData) + ETWLogging::kDefaultLogPath + L"\\" + group + L"\\" + program + L"_" + account;
}

class TextLogScope {
 public:
  TextLogScope() = default;
  TextLogScope(const TextLogScope&) = delete;
  TextLogScope& operator=(const TextLogScope&) = delete;

  ~TextLogScope() {
    if (!enabled_) return;
    if (!hadIni_) DeleteFileW(iniPath_.c_str());
    if (hadMechanism_) {
      SetLoggingMechanism(previousMechanism_);
    } else {
      RunRegTool(L"delete-value view32 \"" + std::wstring(Halden::kLoggingKeyPath) + L"\" \"" +
                 Halden::kValueLoggingMechanism + L"\"");
    }
  }

  // False when the switch or the settings could not be written.
  bool Enable(const std::wstring& logFolder) {
    std::string previous;
    hadMechanism_ = RunRegTool(L"get-dword view32 \"" + std::wstring(Halden::kLoggingKeyPath) + L"\" \"" +
                                   Halden::kValueLoggingMechanism + L"\"",
                               &previous) == 0;
    previousMechanism_ = hadMechanism_ ? static_cast<DWORD>(std::stoul(previous)) : 0;
    enabled_ = true;
    if (!SetLoggingMechanism(Halden::kLogMechanismTextFile)) return false;
    Halden::CreateDirectoryRecursive(logFolder.c_str(), nullptr);
    iniPath_ = logFolder + L"\\" + ETWLogging::kTextLogIniName;
    hadIni_ = GetFileAttributesW(iniPath_.c_str()) != INVALID_FILE_ATTRIBUTES;
    Halden::CObfuscatedIniReader ini(true);
    ini.Load(iniPath_.c_str());
    return ini.WriteInt(ETWLogging::kTextLogIniSection, ETWLogging::kTextLogKeySeverity, LOG_LEVEL_NORMAL) &&
           ini.WriteInt(ETWLogging::kTextLogIniSection, ETWLogging::kTextLogKeyOptions, 0x14);
  }

 private:
  bool enabled_ = false;
  bool hadMechanism_ = false;
  DWORD previousMechanism_ = 0;
  bool hadIni_ = false;
  std::wstring iniPath_;
};

}  // namespace ZyrTest
