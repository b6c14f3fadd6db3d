#pragma once
// ETWLogging::CLogging: the text-file logger. One UTF-16 line per record,
// appended to a small ring of files under the all-users program-data folder:
//
//   <ProgramData>\Tarsel\VQLOGS[\<group>]\<program>\<program>[_<host>]NNN.log
//
// That folder is written by the local system account only. A program running
// under any other account writes into a folder of that account beside it,
// named after the program and the account's SID, with the same file names and
// its own log.ini:
//
//   <ProgramData>\Tarsel\VQLOGS[\<group>]\<program>_<SID>\<program>[_<host>]NNN.log
//
// Users may add folders above the programs' folders, so a privileged writer
// (SYSTEM, or a token that is elevated or an administrator's) takes nothing
// there on trust: it refuses reparse points in its path, and folders, log
// files and log.ini owned by another account than its own, SYSTEM or
// Administrators, or files with more than one name.
//
// Settings come from scrambled values in section "Config" of two "log.ini"
// files (the program's, then the global one in VQLOGS). Writers of the same
// program, in every process and session, are serialised by the all-user
// mutex "Global\<program>_CAD0E02E86CD4436B6318C111B9092AC".

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <vector>

#include "log/LoggingIf.h"
#include "system/UniqueHandle.h"

namespace ETWLogging {

class CLogging : public CLoggingIf {
 public:
  // Defaults of the settings.
  static constexpr unsigned kDefaultMaxSize = 0x40000;   // 262144
  static constexpr unsigned kMaxMaxSize = 0xA00000;      // 10485760
  static constexpr unsigned kDefaultMaxEntries = 3;
  static constexpr unsigned kMinMaxEntries = 2;
  static constexpr unsigned kMaxMaxEntries = 100;
  static constexpr LogLevel kDefaultSeverity = LOG_LEVEL_INFORMATION;
  static constexpr DWORD kDefaultOptions = 0x10;

  // Option bits choosing the optional parts of a line.
  static constexpr DWORD kOptionDebugOutput = 0x01;
  static constexpr DWORD kOptionProcessThread = 0x04;
  static constexpr DWORD kOptionSourceLine = 0x08;
  static constexpr DWORD kOptionModule = 0x10;
  static constexpr DWORD kOptionFunction = 0x20;

  CLogging();
  CLogging(const CLogging&) = delete;
  CLogging& operator=(const CLogging&) = delete;
  ~CLogging() override;

  int Init(const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
           LoggingConfigListenerIf* listener) override;
  int Activate() override;
  int Deactivate() override;
  void SetEnabled(bool enabled) override;
  bool IsLoggingEnabled() override;
  void LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                  const wchar_t* format, va_list args) override;
  int Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level,
            const wchar_t* text) override;
  bool IsEnabled(LogLevel level) override;
  void SetMaxEntries(unsigned count) override;
  unsigned GetMaxEntries() override;
  void SetMaxSize(unsigned bytes) override;
  unsigned GetMaxSize() override;
  LogLevel SetSeverity(LogLevel level) override;
  LogLevel GetSeverity() override;
  long AddRef() override;
  long Release() override;

  // The all-users program-data folder (created when missing) into buffer;
  // 87 when there is no buffer, it is too small, or the folder is unknown.
  virtual int GetProgramDataFolder(wchar_t* buffer, DWORD size);

  // Read-only views for diagnostics and tests.
  const std::wstring& GetLogFolder() const { return logFolder_; }
  const std::wstring& GetProgramIniPath() const { return programIniPath_; }
  const std::wstring& GetGlobalIniPath() const { return globalIniPath_; }
  const std::wstring& GetMutexName() const { return mutexName_; }
  DWORD GetOptions() const { return options_; }
  // The path of log file n of this logger.
  std::wstring GetLogFilePath(unsigned index) const;
  // The SID of this process's account as text ("S-1-5-..."); false when the
  // token cannot be read.
  static bool GetProcessAccountSid(std::wstring* sid);

 protected:
  // Whether this process runs as the local system account, whose log folder
  // is the program's own.
  virtual bool IsRunningAsLocalSystem();
  // Whether this process's token is elevated or belongs to an administrator
  // (the filtered half of a split token, or a member of Administrators). Such
  // a process, like one running as SYSTEM, refuses to write through reparse
  // points in the log tree, uses only log folders that its own account,
  // SYSTEM or Administrators own, and writes only files of one name that they
  // own.
  virtual bool IsElevatedOrAdministrator();
  // Whether the owner of the open file or folder at path is SYSTEM,
  // Administrators or this process's own account.
  virtual bool IsOwnedBySystemAdministratorsOrThisAccount(HANDLE object, const std::wstring& path);

 private:
  int InitLocked(const wchar_t* groupName, HMODULE module, const wchar_t* hostName);
  int CreateLogMutex();
  void LoadSettings();
  bool FirstWriteCheck();
  int CreateLogFolder();
  int OpenCurrentLogFile(Halden::UniqueFile* file);
  int CreateLogFile(unsigned index, DWORD disposition, Halden::UniqueFile* file);
  bool StoreLastLogIndex(unsigned index);
  bool IsWriteThroughReparsePointRefused(const std::wstring& path);
  std::vector<std::wstring> LogFolderLevels() const;
  int CheckFolderLevel(const std::wstring& level);
  int CheckFileOfPrivilegedWriter(HANDLE file, const std::wstring& path);
  bool IsLogIniUsable(const std::wstring& path);
  void RemoveLogIniName(const std::wstring& path);
  bool IsSettingsWriteRefused(const std::wstring& path);
  void Reset();

  std::atomic<bool> initialised_{false};
  std::wstring groupName_;
  bool hasGroupName_ = false;
  std::wstring programBaseName_;
  std::wstring moduleFileName_;
  DWORD processId_ = 0;
  std::wstring hostName_;
  bool hasHostName_ = false;
  std::wstring programDataFolder_;
  std::wstring logFolder_;
  std::wstring programIniPath_;
  std::wstring globalIniPath_;
  std::wstring mutexName_;
  Halden::UniqueHandle mutex_;
  bool runningAsLocalSystem_ = false;
  // SYSTEM, or a token that is elevated or an administrator's.
  bool privilegedWriter_ = false;
  // The SID of this process's account (SYSTEM's when it runs as SYSTEM).
  std::vector<BYTE> accountSid_;
  std::atomic<long> referenceCount_{0};
  std::atomic<unsigned> maxSize_{kDefaultMaxSize};
  std::atomic<unsigned> maxEntries_{kDefaultMaxEntries};
  std::atomic<LogLevel> severity_{kDefaultSeverity};
  std::atomic<DWORD> options_{kDefaultOptions};
  std::atomic<bool> enabled_{true};
  // 0 armed, 1 passed, 2 failed for good.
  std::atomic<int> firstWriteState_{0};
};

namespace internal {

// One line of the text log, terminator and all, as CLogging writes it.
struct LogLineParts {
  SYSTEMTIME localTime;
  LogLevel level;
  DWORD options;
  const wchar_t* moduleFileName;
  DWORD processId;
  DWORD threadId;
  const wchar_t* sourceFile;
  int line;
  const wchar_t* function;
  const wchar_t* text;
};

// False for a level outside 1 to 6 (nothing is formatted then).
bool FormatLogLine(const LogLineParts& parts, std::wstring* line);

// The access list (SDDL) a level of the log tree is created with: a
// program's log folder, or a level above it. writerSid is the SID text of a
// writer that does not run as SYSTEM, empty for SYSTEM.
std::wstring TextLogFolderSecurity(bool programFolder, const std::wstring& writerSid);

}  // namespace internal

}  // namespace ETWLogging
