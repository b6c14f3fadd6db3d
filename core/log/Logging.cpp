#include "system/LastError.h"
#include "log/Logging.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <functional>
#include <vector>

#include "log/LogConstants.h"
#include "system/FileHelpers.h"
#include "system/FormatString.h"
#include "system/MutexHold.h"
#include "log/LogLevelNames.h"
#include "ini/ObfuscatedIniReader.h"
#include "system/ScopeExit.h"

namespace ETWLogging {

namespace {

constexpr int kFirstWriteArmed = 0;
constexpr int kFirstWritePassed = 1;
constexpr int kFirstWriteFailed = 2;

constexpr DWORD kPathChars = 260;

using Halden::LastErrorOr;

std::wstring FileNamePart(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsReparsePoint(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A security descriptor made from SDDL text, freed with LocalFree.
Halden::UniqueLocalMem MakeSecurityDescriptor(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return Halden::UniqueLocalMem();
  }
  return Halden::UniqueLocalMem(descriptor);
}

// The "Config" values of one log.ini, read by a strict reader (only
// scrambled values count). One that is not usable reads as absent and is
// never written.
class LogIni {
 public:
  LogIni(const std::wstring& path, bool usable) : reader_(true), usable_(usable) {
    if (usable_) reader_.Load(path.c_str());
  }
  bool Get(const wchar_t* key, int* value) { return usable_ && reader_.GetInt(kTextLogIniSection, key, value); }
  bool Put(const wchar_t* key, int value) { return usable_ && reader_.WriteInt(kTextLogIniSection, key, value); }

 private:
  Halden::CObfuscatedIniReader reader_;
  bool usable_;
};

// The TOKEN_USER of this process; empty when it cannot be read.
std::vector<BYTE> ProcessTokenUser() {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return {};
  Halden::UniqueHandle token(rawToken);
  DWORD bytes = 0;
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &bytes);
  if (bytes == 0) return {};
  std::vector<BYTE> buffer(bytes);
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), bytes, &bytes)) return {};
  return buffer;
}

// The SID of this process's account; empty when it cannot be read.
std::vector<BYTE> ProcessAccountSid() {
  const std::vector<BYTE> buffer = ProcessTokenUser();
  if (buffer.empty()) return {};
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

std::vector<BYTE> LocalSystemSid() {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// "S-1-5-..."
bool SidText(const void* sid, std::wstring* text) {
  LPWSTR converted = nullptr;
  if (!ConvertSidToStringSidW(const_cast<void*>(sid), &converted)) return false;
  Halden::UniqueLocalMem freeText(converted);
  *text = converted;
  return true;
}

}  // namespace

CLogging::CLogging() = default;

CLogging::~CLogging() { Reset(); }

int CLogging::Init(const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
                   LoggingConfigListenerIf* /*listener*/) {
  // The wait is bounded: a logger that another process holds up still logs.
  CMutexHold hold(mutex_.Get(), kTextLogMutexWaitMs);
  if (initialised_) return Halden::kErrorLoggerAlreadyInitialised;
  int result = InitLocked(groupName, module, hostName);
  if (result != 0) Reset();
  return result;
}

int CLogging::InitLocked(const wchar_t* groupName, HMODULE module, const wchar_t* hostName) {
  if ((groupName != nullptr && *groupName == L'\0') || (hostName != nullptr && *hostName == L'\0')) {
    return ERROR_INVALID_PARAMETER;
  }
  hasGroupName_ = groupName != nullptr;
  if (hasGroupName_) groupName_ = groupName;

  wchar_t path[kPathChars] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, kPathChars);
  if (length == 0 || length >= kPathChars) return LastErrorOr(ERROR_INSUFFICIENT_BUFFER);
  std::wstring programFileName = FileNamePart(path);
  programBaseName_ = programFileName.substr(0, programFileName.find_last_of(L'.'));
  if (programBaseName_.empty()) return ERROR_OUTOFMEMORY;

  int result = CreateLogMutex();
  if (result != 0) return result;

  moduleFileName_ = programFileName;
  if (module != nullptr) {
    wchar_t modulePath[kPathChars] = {};
    DWORD moduleLength = GetModuleFileNameW(module, modulePath, kPathChars);
    if (moduleLength != 0 && moduleLength < kPathChars) moduleFileName_ = FileNamePart(modulePath);
  }

  hasHostName_ = hostName != nullptr;
  if (hasHostName_) hostName_ = hostName;

  wchar_t programData[kPathChars] = {};
  result = GetProgramDataFolder(programData, kPathChars);
  if (result != 0) return result;
  programDataFolder_ = programData;
  while (!programDataFolder_.empty() && programDataFolder_.back() == L'\\') programDataFolder_.pop_back();
  const std::wstring logRoot = programDataFolder_ + kDefaultLogPath;
  logFolder_ = logRoot + L"\\";
  if (hasGroupName_) logFolder_ += groupName_ + L"\\";
  logFolder_ += programBaseName_;
  runningAsLocalSystem_ = IsRunningAsLocalSystem();
  privilegedWriter_ = runningAsLocalSystem_ || IsElevatedOrAdministrator();
  accountSid_ = runningAsLocalSystem_ ? LocalSystemSid() : ProcessAccountSid();
  if (accountSid_.empty()) return LastErrorOr(ERROR_NO_SUCH_USER);
  if (!runningAsLocalSystem_) {
    // A program that runs both as SYSTEM and as a user would otherwise share
    // one folder: a folder or file that the user made first is refused by
    // SYSTEM, and SYSTEM's files are read-only to the user. Every other
    // account keeps its own folder beside the program's.
    std::wstring account;
    if (!SidText(accountSid_.data(), &account)) return LastErrorOr(ERROR_NO_SUCH_USER);
    logFolder_ += L"_" + account;
  }
  programIniPath_ = logFolder_ + L"\\" + kTextLogIniName;
  globalIniPath_ = logRoot + L"\\" + kTextLogIniName;

  if (privilegedWriter_) {
    // A level that another account created first stays under its control
    // (its access list, links and settings inside), and a link leads where
    // another account chose: such a program does not write there, and the
    // process logs through ETW instead. Any user can make the folder of an
    // administrator's account before the administrator's first run.
    for (const std::wstring& level : LogFolderLevels()) {
      result = CheckFolderLevel(level);
      if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) break;
      if (result != 0) return result;
    }
  }
  LoadSettings();
  processId_ = GetCurrentProcessId();
  initialised_ = true;
  return 0;
}

int CLogging::CreateLogMutex() {
  if (mutex_) return 0;
  // One mutex for every session: the service and a user's copy of the same
  // program write the same files. Both open it with the rights to wait and
  // release only, which the all-user access list grants to everyone.
  Halden::UniqueLocalMem descriptor = MakeSecurityDescriptor(kAllUserObjectSecurity);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.Get(), FALSE};
  const DWORD access = SYNCHRONIZE | MUTEX_MODIFY_STATE;
  std::wstring localName = programBaseName_ + L"_" + kTextLogMutexSuffix;
  std::wstring name = kGlobalObjectPrefix + localName;
  HANDLE mutex = CreateMutexExW(&attributes, name.c_str(), 0, access);
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    // Creating global objects can be refused to a program outside the
    // service's session; serialise at least the writers of this session.
    name = localName;
    mutex = CreateMutexExW(&attributes, name.c_str(), 0, access);
  }
  if (mutex == nullptr) return LastErrorOr(ERROR_INVALID_HANDLE);
  mutex_.Reset(mutex);
  mutexName_ = name;
  return 0;
}

void CLogging::LoadSettings() {
  const bool programIniUsable = IsLogIniUsable(programIniPath_);
  const bool globalIniUsable = IsLogIniUsable(globalIniPath_);
  if (!programIniUsable && !globalIniUsable) return;
  LogIni programIni(programIniPath_, programIniUsable);
  LogIni globalIni(globalIniPath_, globalIniUsable);

  struct Setting {
    const wchar_t* key;
    int defaultValue;
    std::function<bool(int)> accept;
    std::function<void(int)> apply;
  };
  const auto any = [](int) { return true; };
  const Setting settings[] = {
      {kTextLogKeyEnable, 1, any, [this](int v) { enabled_ = v != 0; }},
      {kTextLogKeyMaxSize, static_cast<int>(kDefaultMaxSize),
       [](int v) { return v >= static_cast<int>(kDefaultMaxSize) && v <= static_cast<int>(kMaxMaxSize); },
       [this](int v) { SetMaxSize(static_cast<unsigned>(v)); }},
      {kTextLogKeyMaxEntries, static_cast<int>(kDefaultMaxEntries),
       [](int v) { return v >= static_cast<int>(kMinMaxEntries) && v <= static_cast<int>(kMaxMaxEntries); },
       [this](int v) { SetMaxEntries(static_cast<unsigned>(v)); }},
      {kTextLogKeySeverity, static_cast<int>(kDefaultSeverity),
       [](int v) { return v >= 0 && v <= static_cast<int>(LOG_LEVEL_INFORMATION_EX); },
       [this](int v) { severity_ = static_cast<LogLevel>(v); }},
      {kTextLogKeyOptions, static_cast<int>(kDefaultOptions), any,
       [this](int v) { options_ = static_cast<DWORD>(v); }},
  };

  for (const Setting& setting : settings) {
    int value = 0;
    if (programIni.Get(setting.key, &value)) {
      if (setting.accept(value)) {
        setting.apply(value);
        continue;
      }
      // A rejected value is repaired with the default; when the repair
      // cannot be written the setting keeps its current value.
      if (IsSettingsWriteRefused(programIniPath_) || !programIni.Put(setting.key, setting.defaultValue)) {
        continue;
      }
    }
    if (globalIni.Get(setting.key, &value)) {
      if (setting.accept(value)) {
        setting.apply(value);
        continue;
      }
      if (!IsSettingsWriteRefused(globalIniPath_)) globalIni.Put(setting.key, setting.defaultValue);
    }
    setting.apply(setting.defaultValue);
  }
}

int CLogging::Activate() { return 0; }

int CLogging::Deactivate() {
  CMutexHold hold(mutex_.Get(), kTextLogMutexWaitMs);
  if (!initialised_) return Halden::kErrorLoggerNotInitialised;
  Reset();
  return 0;
}

void CLogging::Reset() {
  initialised_ = false;
  groupName_.clear();
  hasGroupName_ = false;
  programBaseName_.clear();
  moduleFileName_.clear();
  processId_ = 0;
  hostName_.clear();
  hasHostName_ = false;
  programDataFolder_.clear();
  logFolder_.clear();
  programIniPath_.clear();
  globalIniPath_.clear();
  runningAsLocalSystem_ = false;
  privilegedWriter_ = false;
  accountSid_.clear();
  maxSize_ = kDefaultMaxSize;
  maxEntries_ = kDefaultMaxEntries;
  severity_ = kDefaultSeverity;
  options_ = kDefaultOptions;
  enabled_ = true;
  firstWriteState_ = kFirstWriteArmed;
}

void CLogging::SetEnabled(bool enabled) { enabled_ = enabled; }

bool CLogging::IsLoggingEnabled() { return enabled_; }

bool CLogging::IsEnabled(LogLevel level) { return level >= severity_; }

void CLogging::LogFormatV(LogLevel level, const wchar_t* sourceFile, const wchar_t* function, int line,
                          const wchar_t* format, va_list args) {
  if (!enabled_ || !IsEnabled(level)) return;
  std::vector<wchar_t> buffer(kLevelBufferChars);
  Halden::FormatTruncatedV(buffer.data(), buffer.size(), format, args);
  Write(sourceFile, function, line, level, buffer.data());
}

int CLogging::Write(const wchar_t* sourceFile, const wchar_t* function, int line, LogLevel level,
                    const wchar_t* text) {
  CMutexHold hold(mutex_.Get(), kTextLogMutexWaitMs);
  if (!initialised_ || firstWriteState_ == kFirstWriteFailed) return ERROR_INVALID_PARAMETER;
  // "Enable" = 0 and SetEnabled(false) stop every write, not only LogFormatV.
  if (!enabled_) return 0;
  if (!FirstWriteCheck() || text == nullptr || *text == L'\0') return ERROR_INVALID_PARAMETER;

  Halden::UniqueFile file;
  int result = OpenCurrentLogFile(&file);
  if (result != 0) return result;

  internal::LogLineParts parts = {};
  GetLocalTime(&parts.localTime);
  parts.level = level;
  parts.options = options_;
  parts.moduleFileName = moduleFileName_.c_str();
  parts.processId = processId_;
  parts.threadId = GetCurrentThreadId();
  parts.sourceFile = sourceFile;
  parts.line = line;
  parts.function = function;
  parts.text = text;
  std::wstring lineText;
  if (!internal::FormatLogLine(parts, &lineText)) return ERROR_INVALID_PARAMETER;

  DWORD written = 0;
  const DWORD bytes = static_cast<DWORD>(lineText.size() * sizeof(wchar_t));
  if (!WriteFile(file.Get(), lineText.data(), bytes, &written, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
  if ((parts.options & kOptionDebugOutput) != 0) OutputDebugStringW(lineText.c_str());
  return 0;
}

bool CLogging::FirstWriteCheck() {
  int state = firstWriteState_;
  if (state == kFirstWritePassed) return true;
  if (state == kFirstWriteFailed) return false;
  if (CreateLogFolder() != 0) {
    // Switched off for the life of the logger: no retries on every record.
    enabled_ = false;
    severity_ = kTextLogSeverityOff;
    firstWriteState_ = kFirstWriteFailed;
    return false;
  }
  firstWriteState_ = kFirstWritePassed;
  return true;
}

int CLogging::CreateLogFolder() {
  // The log folder and every level above it that is missing, below the
  // program-data folder, get protected access lists: a user who could add
  // files there could plant links or settings that privileged writers follow.
  std::wstring writerSid;
  if (!runningAsLocalSystem_ && !SidText(accountSid_.data(), &writerSid)) return LastErrorOr(ERROR_NO_SUCH_USER);
  const std::vector<std::wstring> levels = LogFolderLevels();
  if (levels.empty()) return ERROR_INVALID_PARAMETER;
  for (const std::wstring& level : levels) {
    DWORD existing = GetFileAttributesW(level.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES) {
      const bool programFolder = &level == &levels.back();
      Halden::UniqueLocalMem descriptor =
          MakeSecurityDescriptor(internal::TextLogFolderSecurity(programFolder, writerSid).c_str());
      if (!descriptor) return LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
      SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.Get(), FALSE};
      if (!CreateDirectoryW(level.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return ERROR_CANNOT_MAKE;
      }
      existing = GetFileAttributesW(level.c_str());
    }
    // A file of a level's name is not a folder (CreateDirectoryW reports it
    // as ERROR_ALREADY_EXISTS all the same).
    if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_CANNOT_MAKE;
    // Checked again here: a level can have been made by another account
    // since Init.
    if (privilegedWriter_) {
      const int refused = CheckFolderLevel(level);
      if (refused != 0) return refused;
    }
  }
  return 0;
}

std::vector<std::wstring> CLogging::LogFolderLevels() const {
  std::vector<std::wstring> levels;
  if (logFolder_.size() <= programDataFolder_.size() ||
      logFolder_.compare(0, programDataFolder_.size(), programDataFolder_) != 0) {
    return levels;
  }
  size_t position = programDataFolder_.size();
  while (position != std::wstring::npos) {
    position = logFolder_.find(L'\\', position + 1);
    levels.push_back(logFolder_.substr(0, position));
  }
  return levels;
}

int CLogging::CheckFolderLevel(const std::wstring& level) {
  // Wine reports a link to a folder by its path only, Windows through the
  // handle as well: both are asked.
  if (IsReparsePoint(level)) return kErrorStoppedOnReparsePoint;
  Halden::UniqueFile folder(CreateFileW(level.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) {
    const int error = LastErrorOr(ERROR_ACCESS_DENIED);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return error;
    // A level whose owner cannot be read is not known to be ours.
    return kErrorForeignOwner;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(folder.Get(), &information)) return kErrorForeignOwner;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kErrorStoppedOnReparsePoint;
  return IsOwnedBySystemAdministratorsOrThisAccount(folder.Get(), level) ? 0 : kErrorForeignOwner;
}

int CLogging::CheckFileOfPrivilegedWriter(HANDLE file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return kErrorStoppedOnReparsePoint;
  }
  // A second name can be a link that a user made to a file of the system:
  // writing, truncating or rewriting it would change that file.
  if (information.nNumberOfLinks != 1) return kErrorLinkedFile;
  if (!IsOwnedBySystemAdministratorsOrThisAccount(file, path)) return kErrorForeignOwner;
  return 0;
}

bool CLogging::IsLogIniUsable(const std::wstring& path) {
  if (!FileExists(path)) return false;
  if (!privilegedWriter_) return true;
  // Another account could have put it there, or made it a link to a file
  // of its choice: a privileged writer takes settings only from a file of
  // its own.
  if (IsWriteThroughReparsePointRefused(path)) return false;
  Halden::UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file && CheckFileOfPrivilegedWriter(file.Get(), path) == 0;
}

void CLogging::RemoveLogIniName(const std::wstring& path) {
  // Only this name goes: the link itself, never the file it leads to.
  Halden::UniqueFile file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file) Halden::DeleteOnClose(file.Get());
}

bool CLogging::IsSettingsWriteRefused(const std::wstring& path) {
  if (IsWriteThroughReparsePointRefused(path)) return true;
  if (!privilegedWriter_) return false;
  // The settings are rewritten by path, so the file is made (or found) and
  // checked first. Once it is ours with one name, no user can remove or
  // rename it in a folder of ours.
  Halden::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !file || CheckFileOfPrivilegedWriter(file.Get(), path) != 0;
}

bool CLogging::IsWriteThroughReparsePointRefused(const std::wstring& path) {
  if (!privilegedWriter_) return false;
  // Every level below the program-data folder, the path itself included.
  if (path.size() > programDataFolder_.size() && path.compare(0, programDataFolder_.size(), programDataFolder_) == 0) {
    size_t position = programDataFolder_.size();
    while ((position = path.find(L'\\', position + 1)) != std::wstring::npos) {
      if (IsReparsePoint(path.substr(0, position))) return true;
    }
  }
  return IsReparsePoint(path);
}

int CLogging::OpenCurrentLogFile(Halden::UniqueFile* file) {
  if (logFolder_.empty() || programBaseName_.empty() || (hasHostName_ && hostName_.empty())) {
    return ERROR_INVALID_PARAMETER;
  }
  if (IsWriteThroughReparsePointRefused(logFolder_)) return kErrorStoppedOnReparsePoint;

  const unsigned maxEntries = maxEntries_;
  int storedIndex = 0;
  LogIni programIni(programIniPath_, IsLogIniUsable(programIniPath_));
  if (!programIni.Get(kTextLogKeyLastLogIdx, &storedIndex)) storedIndex = 0;
  // A negative index is out of range like one past the ring.
  if (storedIndex < 0 || static_cast<unsigned>(storedIndex) >= maxEntries) {
    int result = CreateLogFile(0, CREATE_ALWAYS, file);
    if (result != 0) return result;
    StoreLastLogIndex(0);
    return 0;
  }

  unsigned index = static_cast<unsigned>(storedIndex);
  int result = CreateLogFile(index, OPEN_ALWAYS, file);
  if (result != 0) return result;
  const DWORD size = GetFileSize(file->Get(), nullptr);
  if (size == INVALID_FILE_SIZE || size < maxSize_) {
    SetFilePointer(file->Get(), 0, nullptr, FILE_END);
    return 0;
  }
  file->Reset();
  index = index + 1 >= maxEntries ? 0 : index + 1;
  result = CreateLogFile(index, CREATE_ALWAYS, file);
  if (result != 0) return result;
  StoreLastLogIndex(index);
  return 0;
}

// Opens log file n (OPEN_ALWAYS) or creates it anew (CREATE_ALWAYS); a file
// that starts empty gets the byte-order mark.
int CLogging::CreateLogFile(unsigned index, DWORD disposition, Halden::UniqueFile* file) {
  const std::wstring path = GetLogFilePath(index);
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE;
  // A privileged writer never truncates before the checks: the file is
  // opened as it is, checked through the handle, and emptied only then.
  DWORD openDisposition = disposition;
  if (privilegedWriter_) {
    if (IsReparsePoint(path)) return kErrorStoppedOnReparsePoint;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    openDisposition = OPEN_ALWAYS;
  }
  file->Reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          openDisposition, flags, nullptr));
  if (!*file) return LastErrorOr(ERROR_OPEN_FAILED);
  if (privilegedWriter_) {
    const int refused = CheckFileOfPrivilegedWriter(file->Get(), path);
    if (refused != 0) {
      file->Reset();
      return refused;
    }
    if (disposition == CREATE_ALWAYS &&
        (SetFilePointer(file->Get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file->Get()))) {
      const int error = LastErrorOr(ERROR_WRITE_FAULT);
      file->Reset();
      return error;
    }
  }
  if (GetFileSize(file->Get(), nullptr) == 0) {
    const WORD mark = kUtf16ByteOrderMark;
    DWORD written = 0;
    if (!WriteFile(file->Get(), &mark, sizeof(mark), &written, nullptr)) {
      int error = LastErrorOr(ERROR_WRITE_FAULT);
      file->Reset();
      return error;
    }
  }
  return 0;
}

bool CLogging::StoreLastLogIndex(unsigned index) {
  // A privileged writer's log folder holds only its own log.ini. One that
  // another account planted is not read, and left in place it would keep the
  // index from being stored, so that the ring emptied its next file on every
  // record: its name is removed and the index stored in a file of our own.
  if (privilegedWriter_ && FileExists(programIniPath_) && !IsWriteThroughReparsePointRefused(logFolder_) &&
      !IsLogIniUsable(programIniPath_)) {
    RemoveLogIniName(programIniPath_);
  }
  if (IsSettingsWriteRefused(programIniPath_)) return false;
  LogIni programIni(programIniPath_, true);
  return programIni.Put(kTextLogKeyLastLogIdx, static_cast<int>(index));
}

std::wstring CLogging::GetLogFilePath(unsigned index) const {
  std::wstring path = logFolder_ + L"\\" + programBaseName_;
  if (hasHostName_) path += L"_" + hostName_;
  return path + Halden::FormatString(kTextLogFileIndexFormat, index) + kTextLogFileExtension;
}

void CLogging::SetMaxEntries(unsigned count) {
  if (count < kMinMaxEntries) count = kMinMaxEntries;
  if (count > kMaxMaxEntries) count = kMaxMaxEntries;
  maxEntries_ = count;
}

unsigned CLogging::GetMaxEntries() { return maxEntries_; }

void CLogging::SetMaxSize(unsigned bytes) {
  if (bytes < kDefaultMaxSize) bytes = kDefaultMaxSize;
  if (bytes > kMaxMaxSize) bytes = kMaxMaxSize;
  maxSize_ = bytes;
}

unsigned CLogging::GetMaxSize() { return maxSize_; }

LogLevel CLogging::SetSeverity(LogLevel level) {
  if (level > LOG_LEVEL_INFORMATION_EX) {
    severity_ = LOG_LEVEL_INFORMATION_EX;
    return level;
  }
  severity_ = level == 0 ? LOG_LEVEL_NORMAL : level;
  return severity_;
}

LogLevel CLogging::GetSeverity() { return severity_; }

long CLogging::AddRef() { return ++referenceCount_; }

long CLogging::Release() {
  long count = --referenceCount_;
  if (count == 0) delete this;
  return count;
}

int CLogging::GetProgramDataFolder(wchar_t* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
  PWSTR folder = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, &folder);
  auto freeFolder = Halden::MakeScopeExit([folder] { CoTaskMemFree(folder); });
  if (FAILED(hr) || folder == nullptr) return ERROR_INVALID_PARAMETER;
  const size_t length = wcslen(folder);
  if (length >= size) return ERROR_INVALID_PARAMETER;
  wmemcpy(buffer, folder, length + 1);
  return 0;
}

bool CLogging::IsRunningAsLocalSystem() {
  const std::vector<BYTE> buffer = ProcessTokenUser();
  if (buffer.empty()) return false;
  const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != FALSE;
}

bool CLogging::IsElevatedOrAdministrator() {
  // A token that cannot be read is not known to be a plain user's: the
  // writer keeps the checks.
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return true;
  Halden::UniqueHandle token(rawToken);
  TOKEN_ELEVATION elevation = {};
  DWORD bytes = 0;
  if (!GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation), &bytes)) return true;
  if (elevation.TokenIsElevated != 0) return true;
  // The filtered half of an administrator's split token: the same account,
  // and so the same log folder, runs elevated at other times.
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  if (!GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof(type), &bytes)) return true;
  if (type == TokenElevationTypeLimited) return true;
  // An administrator without a split token (user account control off).
  BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
  DWORD size = sizeof(administrators);
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) return true;
  BOOL member = FALSE;
  return !CheckTokenMembership(nullptr, administrators, &member) || member != FALSE;
}

bool CLogging::GetProcessAccountSid(std::wstring* sid) {
  const std::vector<BYTE> account = ProcessAccountSid();
  return !account.empty() && sid != nullptr && SidText(account.data(), sid);
}

bool CLogging::IsOwnedBySystemAdministratorsOrThisAccount(HANDLE object, const std::wstring& /*path*/) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  Halden::UniqueLocalMem freeDescriptor(descriptor);
  // An elevated administrator's files are owned by Administrators, a
  // filtered token's by its account.
  return owner != nullptr &&
         (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
          (!accountSid_.empty() && EqualSid(owner, accountSid_.data())));
}

namespace internal {

bool FormatLogLine(const LogLineParts& parts, std::wstring* line) {
  const wchar_t* levelName = GetLogLevelName(parts.level);
  if (levelName == nullptr || line == nullptr) return false;

  const SYSTEMTIME& time = parts.localTime;
  // 0:xx is 12 AM, 12:xx is 12 PM.
  const WORD hour12 = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
  const wchar_t* half = time.wHour < 12 ? kTextLogAm : kTextLogPm;
  const std::wstring timeText = Halden::FormatString(kTextLogTimeFormat, time.wMonth, time.wDay, time.wYear, hour12,
                                                     time.wMinute, time.wSecond, half);
  *line = Halden::FormatString(kTextLogHeadFormat, timeText.c_str(), levelName);

  const auto orEmpty = [](const wchar_t* text) { return text != nullptr ? text : L""; };
  if ((parts.options & CLogging::kOptionModule) != 0) {
    *line += L" " + Halden::FormatString(kTextLogModuleFormat, orEmpty(parts.moduleFileName));
  }
  if ((parts.options & CLogging::kOptionProcessThread) != 0) {
    *line += L" " + Halden::FormatString(kTextLogProcessThreadFormat, static_cast<int>(parts.processId),
                                         static_cast<int>(parts.threadId));
  }
  if ((parts.options & CLogging::kOptionSourceLine) != 0) {
    const wchar_t* source = orEmpty(parts.sourceFile);
    const wchar_t* slash = wcsrchr(source, L'\\');
    *line += L" " + Halden::FormatString(kTextLogSourceLineFormat, slash != nullptr ? slash + 1 : source, parts.line);
  }
  if ((parts.options & CLogging::kOptionFunction) != 0) {
    *line += L" " + Halden::FormatString(kTextLogFunctionFormat, orEmpty(parts.function));
  }
  // The text is appended as it is: it is never a format.
  const wchar_t* text = orEmpty(parts.text);
  *line += L" ";
  *line += text;
  const size_t textLength = wcslen(text);
  if (textLength == 0 || text[textLength - 1] != L'\n') *line += kTextLogLineEnd;
  return true;
}

std::wstring TextLogFolderSecurity(bool programFolder, const std::wstring& writerSid) {
  if (!programFolder) return kTextLogUpperFolderSecurity;
  std::wstring sddl = kTextLogProgramFolderSecurity;
  if (!writerSid.empty()) sddl += Halden::FormatString(kTextLogOwnAccountEntryFormat, writerSid.c_str());
  return sddl;
}

}  // namespace internal

}  // namespace ETWLogging
