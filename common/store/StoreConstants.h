#pragma once
// Constants of the encrypted store. Add to them here; do not repeat
// these texts as literals elsewhere.

#include <windows.h>

namespace Zyr {

// --- The store -------------------------------------------------------------------
constexpr wchar_t kStoreFileName[] = L"zyrdata.dat";
constexpr DWORD kStoreKeyBlobBytes = 140;
constexpr wchar_t kStoreMutexName[] = L"Global\\{6E0039F4-4B45-4813-BA18-6A255600581E}";
// Results of the store: its file cannot be read or decrypted (1392), a file
// cannot be encrypted or written (6000), read or decrypted (6001).
constexpr int kStoreFileUnreadable = ERROR_FILE_CORRUPT;
constexpr int kEncryptOrWriteFailed = 6000;
constexpr int kReadOrDecryptFailed = 6001;
// Beside a file written crash-safe: the replaced file, kept until its
// successor is in place, the temporary files of saves, named
// "<file>.<random hex digits>.new", and replaced files on their way out,
// "<file>.<process id>.<count>.del".
constexpr wchar_t kBackupSuffix[] = L".bak";
constexpr wchar_t kTemporarySuffix[] = L".new";
constexpr wchar_t kRetiredSuffix[] = L".del";
// The machine key container whose key-exchange pair wraps the store key.
constexpr wchar_t kStoreKeyContainerName[] = L"Ombrix_Security";
// Members of the store's JSON text, in the order they are written.
constexpr wchar_t kStoreMemberOobe[] = L"oobe";
constexpr wchar_t kStoreMemberPackages[] = L"Packages";
constexpr wchar_t kStoreMemberTasks[] = L"ScheduleTask";
constexpr wchar_t kStoreMemberEula[] = L"eula";
constexpr wchar_t kStoreMemberParameters[] = L"Entitlement";
// Keys of the store's records.
constexpr wchar_t kStoreKeyOobeState[] = L"oobestate";
constexpr wchar_t kStoreKeyCompletedTime[] = L"completedtime";
constexpr wchar_t kStoreKeyInitializeDbTime[] = L"InitializeDbTime";
constexpr wchar_t kStoreKeyEulaState[] = L"eulastate";
constexpr wchar_t kStoreKeyAcceptedTime[] = L"acceptedtime";
constexpr wchar_t kStoreKeyAcceptanceType[] = L"acceptancetype";
constexpr wchar_t kStoreKeyPkgID[] = L"PkgID";
constexpr wchar_t kStoreKeyAutoDownLoadFlag[] = L"AutoDownLoadFlag";
// Parameters the jobs keep in the store.
constexpr wchar_t kStoreParamAutoDownloadCount[] = L"autodownloadcount";
constexpr wchar_t kStoreParamVekDownloadCount[] = L"vekdownloadcount";
constexpr wchar_t kStoreParamAutoDownloadComplete[] = L"AutoDownloadComplete";
constexpr wchar_t kStoreParamVekDownloadComplete[] = L"VEKDownloadComplete";

}  // namespace Zyr
