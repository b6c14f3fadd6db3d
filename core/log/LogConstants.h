#pragma once
// Constants of the loggers (log calls, process logger, ETW and text-file loggers). Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Halden {

// --- Logging: names, levels, module-wide defaults ----------------------------
constexpr wchar_t kLogDefaultGroupName[] = L"_no_group";
constexpr wchar_t kLogDefaultHostName[] = L"_no_host";
constexpr int kLogMechanismTextFile = 1;
// Any other mechanism value gives the ETW logger.
constexpr int kLogMechanismEtw = 0;

// The logging key under HKLM: the logger selection (a scrambled DWORD) and the
// ETW settings of the built-in application "VEK".
constexpr wchar_t kLoggingKeyPath[] = L"SOFTWARE\\Tarsel\\Logging";
constexpr wchar_t kValueLoggingMechanism[] = L"Logging Mechanism";

// Text kept by the extended write path (buffer of 2080, terminator included).
constexpr size_t kLogExtendedBufferChars = 2080;
// A text longer than this is cut to kLogCutChars on the other write paths.
constexpr size_t kLogCutThresholdChars = 4160;
constexpr size_t kLogCutChars = 2080;

// Log stream names (the group of a stream-built process logger).
constexpr wchar_t kLogStreamNameFernwick[] = L"Fernwick";
constexpr wchar_t kLogStreamNameCommon[] = L"Common";

// --- Library diagnostics (Halden::CLogger) ------------------------------------
constexpr wchar_t kHaldenLogSourceFile[] = L"Logging\\internal_logging";
constexpr wchar_t kHaldenRegisterFunction[] = L"Halden::CLogger::RegisterHandler";
constexpr wchar_t kHaldenUnregisterFunction[] = L"Halden::CLogger::UnregisterHandler";
constexpr int kHaldenLineRegisterNull = 57;
constexpr int kHaldenLineRegisterConflict = 67;
constexpr int kHaldenLineUnregisterNull = 92;
constexpr int kHaldenLineUnregisterNone = 102;
constexpr int kHaldenLineUnregisterMismatch = 110;
constexpr int kHaldenLineUnregisterMismatchRequested = 115;
constexpr wchar_t kHaldenTextRegisterNull[] = L"%s: Cannot Register (NULL) handler";
constexpr wchar_t kHaldenTextRegisterConflict[] =
    L"%s: Registered Logging Handler 0x%08X cannot be replaced with 0x%08X";
constexpr wchar_t kHaldenTextUnregisterNull[] = L"%s: Cannot Unregister (NULL) handler";
constexpr wchar_t kHaldenTextUnregisterNone[] =
    L"%s: Request to Unregister Logging handler 0x%08X, but none are registered";
constexpr wchar_t kHaldenTextUnregisterMismatch[] =
    L"%s: Failed to Unregister Logging handler (requested handler 0x%08X != registered handler 0x%08X)";
constexpr wchar_t kHaldenTextAllocationFailure[] = L"General memory-allocation failure in Halden logger.";
constexpr wchar_t kHaldenDebugLineInfo[] = L"%s(%d): [INFO]: [%s]: %s\n";
constexpr wchar_t kHaldenDebugLineError[] = L"%s(%d): [ERROR]: [%s]: %s\n";
constexpr wchar_t kHaldenDebugLineUnknown[] = L"%s(%d): [UNKNOWN]: [%s]: %s\n";
constexpr DWORD kSystemMessageMaxChars = 1024;

// --- Result codes used by the loggers -----------------------------------------
constexpr int kErrorLoggerAlreadyInitialised = 20001;
constexpr int kErrorLoggerNotInitialised = 20002;
constexpr int kErrorNoLogger = 1627;          // ERROR_FUNCTION_FAILED
constexpr int kErrorInvalidState = 5023;      // ERROR_INVALID_STATE
constexpr int kErrorCallbackException = 574;  // ERROR_UNHANDLED_EXCEPTION

}  // namespace Halden

namespace ETWLogging {

// --- ETW logger -----------------------------------------------------------------
// {CD1DAAD0-54CC-11E0-B8AF-0800200C9A66}: every event and the trace-GUID registration.
constexpr GUID kEventGuid = {0xCD1DAAD0, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

// Built-in application properties of "VEK".
constexpr wchar_t kDefaultApplicationName[] = L"VEK";
// {491FB070-54CC-11E0-B8AF-0800200C9A66}
constexpr GUID kVekSessionGuid = {0x491FB070, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
constexpr wchar_t kVekSessionName[] = L"Tarsel.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}";
// {E16CA450-55CC-11E0-B8AF-0800200C9A66}
constexpr GUID kVekProviderGuid = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
constexpr wchar_t kVekOwnerMutexName[] = L"Global\\Tarsel.{0696D115-BE52-46c3-BFEE-D73A305B6581}";

constexpr wchar_t kDefaultLogPath[] = L"\\Tarsel\\VQLOGS";
constexpr wchar_t kDefaultEtlPath[] = L"\\Tarsel\\VQLOGS\\ETW";
constexpr wchar_t kTraceFileName[] = L"vqlogs.etl";
constexpr wchar_t kApplicationsRegistryRoot[] = L"SOFTWARE\\Tarsel.logging";

constexpr wchar_t kSubkeySession[] = L"Session";
constexpr wchar_t kSubkeyProvider[] = L"Provider";
constexpr wchar_t kSubkeyController[] = L"Controller";
constexpr wchar_t kValueLogPath[] = L"Log Path";
constexpr wchar_t kValueEtlPath[] = L"ETL Path";
constexpr wchar_t kValueControllerPath[] = L"Controller Path";
constexpr wchar_t kValueOwnerMutexName[] = L"Owner Mutex Name";
constexpr wchar_t kValueSessionIdGuid[] = L"Session ID Guid";
constexpr wchar_t kValueSessionName[] = L"Session Name";
constexpr wchar_t kValueProviderGuid[] = L"Provider Guid";
// Plain DWORDs under the provider key and its group and log-name subkeys.
constexpr wchar_t kValueProviderEnable[] = L"Enable";
constexpr wchar_t kValueProviderSeverity[] = L"Severity";

// Module version lookup.
constexpr wchar_t kVersionTranslationQuery[] = L"\\VarFileInfo\\Translation";
constexpr wchar_t kVersionFileVersionQuery[] = L"\\StringFileInfo\\%04x%04x\\FileVersion";

}  // namespace ETWLogging

namespace ETWLogging {

// --- Text-file logger ---------------------------------------------------------------
// Paths under the program-data folder: <P>\Tarsel\VQLOGS[\<group>]\<program> (kDefaultLogPath).
constexpr wchar_t kTextLogIniName[] = L"log.ini";
constexpr wchar_t kTextLogFileExtension[] = L".log";
constexpr wchar_t kTextLogFileIndexFormat[] = L"%0.3u";
constexpr wchar_t kTextLogIniSection[] = L"Config";
constexpr wchar_t kTextLogKeyEnable[] = L"Enable";
constexpr wchar_t kTextLogKeyMaxSize[] = L"MaxSize";
constexpr wchar_t kTextLogKeyMaxEntries[] = L"MaxEntries";
constexpr wchar_t kTextLogKeySeverity[] = L"Severity";
constexpr wchar_t kTextLogKeyOptions[] = L"Options";
constexpr wchar_t kTextLogKeyLastLogIdx[] = L"LastLogIdx";
// The per-program mutex: program base name + "_" + this text, in the global namespace.
constexpr wchar_t kTextLogMutexSuffix[] = L"CAD0E02E86CD4436B6318C111B9092AC";
constexpr wchar_t kGlobalObjectPrefix[] = L"Global\\";
constexpr DWORD kTextLogMutexWaitMs = 7000;
// Severity of a logger that switched itself off for good.
constexpr unsigned kTextLogSeverityOff = 10000;
constexpr WORD kUtf16ByteOrderMark = 0xFEFF;
// Line parts.
constexpr wchar_t kTextLogTimeFormat[] = L"%02hu/%02hu/%hu %02hu:%02hu:%02hu %s$";
constexpr wchar_t kTextLogHeadFormat[] = L"%s -- (%s)$";
constexpr wchar_t kTextLogModuleFormat[] = L"[%15.15s]$";
constexpr wchar_t kTextLogProcessThreadFormat[] = L"[PID:%5d TID:%5d]$";
constexpr wchar_t kTextLogSourceLineFormat[] = L"[%20.20s:%5d]$";
constexpr wchar_t kTextLogFunctionFormat[] = L"[%40.40s()]$";
constexpr wchar_t kTextLogAm[] = L"AM";
constexpr wchar_t kTextLogPm[] = L"PM";
constexpr wchar_t kTextLogLineEnd[] = L"\r\n";
// The levels above a program's log folder (Tarsel, VQLOGS, the group):
// protected; SYSTEM and Administrators full control; Users read, and may add
// folders on that level only (FILE_ADD_SUBDIRECTORY, not inherited): every
// account makes a log folder of its own beside SYSTEM's, but adds no file
// there (the global log.ini) nor anything to another account's folder.
// Whoever made a folder controls it.
constexpr wchar_t kTextLogUpperFolderSecurity[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)(A;;0x4;;;BU)(A;OICIIO;FA;;;CO)";
// A program's log folder: protected; SYSTEM and Administrators full control;
// Users read. A writer that is not SYSTEM adds its own account with full
// control (kTextLogOwnAccountEntryFormat): in the token of an administrator
// that is not elevated the Administrators entry only ever denies.
constexpr wchar_t kTextLogProgramFolderSecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
constexpr wchar_t kTextLogOwnAccountEntryFormat[] = L"(A;OICI;FA;;;%s)";
// The all-user access list of shared kernel objects: nobody may change the
// protection or owner, or delete; everyone may use the object.
constexpr wchar_t kAllUserObjectSecurity[] = L"D:(D;;WDWOSD;;;WD)(A;;GA;;;WD)";
// What a privileged writer (one that runs as SYSTEM, or whose token is
// elevated or an administrator's) refuses in its log tree. At Init, a level of
// its log folder that it refuses makes the program log through ETW instead.
// A reparse point on the way (ERROR_STOPPED_ON_SYMLINK).
constexpr int kErrorStoppedOnReparsePoint = 681;
// A log folder, log file or log.ini owned by an account other than the
// writer's own, SYSTEM or Administrators (ERROR_INVALID_OWNER).
constexpr int kErrorForeignOwner = 1307;
// A log file or log.ini with more than one name (ERROR_TOO_MANY_LINKS):
// writing it would change another file.
constexpr int kErrorLinkedFile = 1142;

}  // namespace ETWLogging
