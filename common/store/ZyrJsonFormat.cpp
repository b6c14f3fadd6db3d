/*
 * Holds the store in memory as five tables and moves them to and from one encrypted JSON file.
 * LoadData and SaveData take the store mutex, then prepare reads the key and path and builds the
 * encrypted file object; the accessors touch only the tables and take no lock themselves. A load
 * also records an outcome, which tells CZyrDbAutoSave whether a save may replace what is on disk.
 * When the main file is missing or empty, the load turns to the backup left by an interrupted
 * save.
 */
#include "store/ZyrJsonFormat.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "sync/CSLock.h"
#include "log/Log.h"
#include "sync/SingleMutexForAllUserGrab.h"
#include "config/ZYRConfig.h"
#include "tasks/TaskConstants.h"
#include "store/StoreConstants.h"
#include "store/YxFile.h"

namespace {

constexpr int kStoreUnreadable = Zyr::kStoreFileUnreadable;
constexpr int kNotFound = ERROR_NOT_FOUND;                // 1168
constexpr int kInternal = ERROR_INTERNAL_ERROR;           // 1359

std::mutex& OptionsLock() {
  static std::mutex lock;
  return lock;
}

// Read and written only with OptionsLock held, since any thread may set the options while another
// builds a format object.
CZyrJsonFormat::Options& ProcessOptions() {
  static CZyrJsonFormat::Options options;
  return options;
}

}  // namespace

void CZyrJsonFormat::SetProcessOptions(const Options& options) {
  std::lock_guard<std::mutex> guard(OptionsLock());
  ProcessOptions() = options;
}

// Returns a copy made under the lock; a reference would be read after the lock is gone.
CZyrJsonFormat::Options CZyrJsonFormat::GetProcessOptions() {
  std::lock_guard<std::mutex> guard(OptionsLock());
  return ProcessOptions();
}

CZyrJsonFormat::CZyrJsonFormat() : CZyrJsonFormat(GetProcessOptions()) {}

// The object keeps its own copy of the options, so a later SetProcessOptions affects only objects
// built after it.
CZyrJsonFormat::CZyrJsonFormat(const Options& options) : options_(options), mutex_(options.mutexName) {}

CZyrJsonFormat::~CZyrJsonFormat() = default;

// A settings factory in the options takes precedence over the registry. It may return null, which
// is why the callers test the result.
std::shared_ptr<CZYRSettings> CZyrJsonFormat::makeSettings() const {
  if (options_.settings) return options_.settings();
  return std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>());
}

int CZyrJsonFormat::readKeyBlob() {
  // Read at every load and save, under the store mutex: the installer may
  // have renewed the key since this process last read it, and a store
  // saved under the old one would be lost to every process that reads the
  // new one.
  std::shared_ptr<CZYRSettings> settings = makeSettings();
  CYXReg::ByteBuffer blob;
  if (!settings || settings->GetDatabaseKeyBlob(blob) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Cant get database key");
    return kInternal;
  }
  if (!blob || blob->empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error in file path or keyBlob empty");
    return kInternal;
  }
  // Compared by content, because each read delivers a new buffer. With equal bytes the encrypted
  // file object and its imported key are reused.
  if (keyBlob_ && *blob == *keyBlob_) return 0;
  if (keyBlob_) ZYR_LOG(LOG_LEVEL_WARNING, L"The store key was renewed, using the new key");
  keyBlob_ = std::move(blob);
  // This object still holds the old key. Unless it is dropped, createEncryptedFileObject would
  // find it and keep using it.
  encryptedFile_.reset();
  return 0;
}

// Unlike the key, the path is read once and kept until Reset.
int CZyrJsonFormat::readDBPath() {
  if (!dbPath_.empty()) return 0;
  std::shared_ptr<CZYRSettings> settings = makeSettings();
  std::wstring path;
  if (!settings || settings->GetDatabaseFilePath(path) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Cant get database file path");
    return kInternal;
  }
  if (path.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error in file path or keyBlob empty");
    return kInternal;
  }
  dbPath_ = std::move(path);
  return 0;
}

// A key that cannot be imported does not show up here, as the constructor of CYxEncryptedFile only
// records that. It shows later, when decryption or writing fails.
int CZyrJsonFormat::createEncryptedFileObject() {
  if (encryptedFile_) return 0;
  encryptedFile_.reset(new (std::nothrow) CYxEncryptedFile(keyBlob_));
  if (!encryptedFile_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"NOT ENOUGH MEMORY - Failed to create encrypted file interface");
    return kInternal;
  }
  return 0;
}

// The order matters: readKeyBlob may discard the encrypted file object, and
// createEncryptedFileObject builds the next one from keyBlob_. Call it with the store mutex held.
int CZyrJsonFormat::prepare() {
  int result = readKeyBlob();
  if (result == 0) result = readDBPath();
  if (result == 0) result = createEncryptedFileObject();
  return result;
}

bool CZyrJsonFormat::mayProceed(const CSingleMutexForAllUserGrab& grab) const {
  // Owned, or no mutex at all (then every process runs unlocked). A wait
  // that timed out or failed does not, nor a name that someone else holds
  // under an access list of its own.
  return grab.IsOwned() || (grab.Result() == ERROR_INVALID_HANDLE && !mutex_.IsNameTakenByOther());
}

// Null means the store may not be touched. A returned grab is not proof of ownership, since
// mayProceed also accepts the case where no mutex exists.
std::unique_ptr<CSingleMutexForAllUserGrab> CZyrJsonFormat::HoldStoreMutex() {
  std::unique_ptr<CSingleMutexForAllUserGrab> grab(new CSingleMutexForAllUserGrab(&mutex_, options_.mutexWaitMs));
  if (!mayProceed(*grab)) return nullptr;
  return grab;
}

// Needs encryptedFile_, so prepare must have succeeded. The two error codes separate bytes that do
// not decrypt from text that does not parse; readStore reports both as kUnusable.
int CZyrJsonFormat::decryptAndParse(const BYTE* cipher, DWORD length) {
  std::wstring text;
  if (encryptedFile_->DecryptText(cipher, length, text) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error reading data from JSON ini file");
    return kStoreUnreadable;
  }
  if (parseJson(text) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error parsing JSON data");
    ClearTables();
    return kInternal;
  }
  return 0;
}

// Sorts the state of one file into cases, because the difference decides whether it may be
// overwritten. Used for the store and for its backup alike.
CZyrJsonFormat::ReadResult CZyrJsonFormat::readStore(const std::wstring& path, int* error) {
  *error = kStoreUnreadable;
  CYxFile file;
  CYxFile::ByteBuffer cipher;
  DWORD length = 0;
  const int readResult = file.ReadFromFile(path, cipher, length);
  // ReadFromFile gives this code for a missing folder too, while a file that exists but cannot be
  // opened comes back as another error.
  if (readResult == ERROR_FILE_NOT_FOUND) return ReadResult::kMissing;
  if (readResult != 0) return ReadResult::kUnreadable;
  if (length == 0) return ReadResult::kEmpty;
  *error = decryptAndParse(cipher->data(), length);
  return *error == 0 ? ReadResult::kParsed : ReadResult::kUnusable;
}

// The backup is parsed before any file is moved, so one that is damaged does not take the store's
// place. Parsing also fills the tables, so no second read is needed after the move.
CZyrJsonFormat::ReadResult CZyrJsonFormat::restoreBackup(bool overEmpty) {
  int error = 0;
  const ReadResult read = readStore(CYxFile::BackupPathOf(dbPath_), &error);
  if (read != ReadResult::kParsed) {
    ClearTables();
    return read;
  }
  // A save died inside its replace: the backup is the last complete store.
  ZYR_LOG(LOG_LEVEL_WARNING, L"Store file missing, restored from its backup");
  CYxFile file;
  // When the rename fails the tables still hold the backup's contents, and
  // the next save writes them in place.
  file.RestoreBackup(dbPath_, overEmpty);
  file.RemoveLeftoverTemporaries(dbPath_);
  return read;
}

int CZyrJsonFormat::LoadData() {
  // Emptied before anything can fail, so an early return leaves no records of a previous load.
  // parseJson relies on this as well, as it sets only the tables it finds in the text.
  ClearTables();
  CSingleMutexForAllUserGrab grab(&mutex_, options_.mutexWaitMs);
  if (!mayProceed(grab)) {
    // Someone holds the store: it cannot be read now, and nothing may be
    // saved over it on the strength of this load.
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error reading data from JSON ini file");
    loadOutcome_ = LoadOutcome::kUnreadable;
    return kStoreUnreadable;
  }
  if (prepare() != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to initialize objects for reading JSON file");
    loadOutcome_ = LoadOutcome::kNotPrepared;
    return kInternal;
  }
  int error = 0;
  const ReadResult read = readStore(dbPath_, &error);
  switch (read) {
    case ReadResult::kParsed:
      loadOutcome_ = LoadOutcome::kLoaded;
      return 0;
    case ReadResult::kMissing:
    case ReadResult::kEmpty: {
      // The flag picks the file call: an empty file needs a replace, while a plain rename needs
      // the name to be free. If neither file exists the outcome is kNoStore; an empty store file
      // without a backup gives kUnusable. Both let a later save go ahead.
      const ReadResult backup = restoreBackup(read == ReadResult::kEmpty);
      if (backup == ReadResult::kParsed) {
        loadOutcome_ = LoadOutcome::kLoaded;
        return 0;
      }
      ZYR_LOG(LOG_LEVEL_ERROR, L"Error reading data from JSON ini file");
      if (backup == ReadResult::kUnreadable) {
        // The backup may be the last complete store, and it cannot be told
        // from "no backup" until it can be read.
        loadOutcome_ = LoadOutcome::kUnreadable;
      } else {
        // An empty file is read whole but holds no store: a change may replace it.
        loadOutcome_ = read == ReadResult::kMissing ? LoadOutcome::kNoStore : LoadOutcome::kUnusable;
      }
      return kStoreUnreadable;
    }
    case ReadResult::kUnusable:
      // Read whole, but the registry's current key makes no store of it.
      loadOutcome_ = LoadOutcome::kUnusable;
      return error;
    case ReadResult::kUnreadable:
    // Any unforeseen result counts as unreadable, the outcome that forbids saving.
    default:
      ZYR_LOG(LOG_LEVEL_ERROR, L"Error reading data from JSON ini file");
      loadOutcome_ = LoadOutcome::kUnreadable;
      return kStoreUnreadable;
  }
}

// Does not look at loadOutcome_: the caller must, as CZyrDbAutoSave does through MaySave.
// Otherwise tables left empty by a failed load would replace a store that is still good.
int CZyrJsonFormat::SaveData() {
  CSingleMutexForAllUserGrab grab(&mutex_, options_.mutexWaitMs);
  if (!mayProceed(grab)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error parsing writing to database");
    return kInternal;
  }
  if (prepare() != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to initialize objects for writing JSON file");
    return kInternal;
  }
  // The JSON is complete before any file is touched, so a conversion error leaves the store alone.
  std::wstring json;
  if (getJson(json) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error JSON data");
    return kInternal;
  }
  // Done once per object, and only after the mutex check. A save closes its temporary file before
  // the replace, and in that gap another process's clean-up could delete it if the two were not
  // serialised.
  if (!temporariesRemoved_) {
    // Saves of processes that died on the way left their temporary files.
    CYxFile().RemoveLeftoverTemporaries(dbPath_);
    temporariesRemoved_ = true;
  }
  if (encryptedFile_->WriteFileData(dbPath_, json) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error parsing writing to database");
    return kInternal;
  }
  return 0;
}

// Only the records go; key, path and load outcome stay. A new table must be added here, in getJson
// and in parseJson.
int CZyrJsonFormat::ClearTables() {
  oobe_.clear();
  eula_.clear();
  parameters_.clear();
  packages_.clear();
  tasks_.clear();
  return 0;
}

int CZyrJsonFormat::Reset() {
  CSingleMutexForAllUserGrab grab(&mutex_, options_.mutexWaitMs);
  encryptedFile_.reset();
  // With no earlier key to compare, the next readKeyBlob takes the key without the renewal
  // warning.
  keyBlob_.reset();
  dbPath_.clear();
  // MaySave refuses this outcome, so the emptied tables cannot be saved through CZyrDbAutoSave
  // before a new load.
  loadOutcome_ = LoadOutcome::kNotLoaded;
  return ClearTables();
}

// Every conversion failure becomes 1168 for outside callers.
int CZyrJsonFormat::GetJsonText(std::wstring& json) { return getJson(json) == 0 ? 0 : kNotFound; }

int CZyrJsonFormat::getJson(std::wstring& json) {
  // Each row sets exactly one of the two pointers, and the loop picks the converter by which one
  // is set. The order of the rows is the order of the members in the file.
  struct Member {
    const wchar_t* name;
    const StoreRecord* record;
    const StoreRecordArray* records;
    const wchar_t* failure;
  } const members[] = {
      {Zyr::kStoreMemberOobe, &oobe_, nullptr, L"Cant convert map to JSON object (OOBE)"},
      {Zyr::kStoreMemberPackages, nullptr, &packages_, L"Cant convert vector to JSON array (PKGS)"},
      {Zyr::kStoreMemberTasks, nullptr, &tasks_, L"Cant convert vector to JSON array (TASKS)"},
      {Zyr::kStoreMemberEula, &eula_, nullptr, L"Cant convert map to JSON object (EULA)"},
      {Zyr::kStoreMemberParameters, &parameters_, nullptr, L"Cant convert map to JSON object (ENTITLE)"},
  };
  std::wstring text = L"{ ";
  for (size_t i = 0; i < sizeof(members) / sizeof(members[0]); ++i) {
    const Member& member = members[i];
    std::wstring part;
    const int result = member.record != nullptr ? parser_.RecordMemberToJson(member.name, *member.record, part)
                                                : parser_.RecordArrayMemberToJson(member.name, *member.records, part);
    if (result != 0) {
      ZYR_LOG(LOG_LEVEL_ERROR, member.failure);
      return kInternal;
    }
    // The comma goes before every part but the first, so five parts get four commas and none
    // trails.
    if (i != 0) text += L",";
    text += part;
  }
  text += L" }";
  // Handed over only when all members converted; an error leaves the caller's string unchanged.
  json = std::move(text);
  return 0;
}

// Members with other names, or of the other kind (an array where an object is expected), are
// skipped. As getJson writes only the five tables, the next save drops them from the file.
int CZyrJsonFormat::parseJson(const std::wstring& json) {
  std::map<std::wstring, StoreRecord> objects;
  std::map<std::wstring, StoreRecordArray> arrays;
  // One parse of the text gives both the objects and the arrays.
  if (parser_.JsonToMaps(json, objects, arrays) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Cant convert JSON object to map");
    return ERROR_INVALID_PARAMETER;
  }
  for (auto& object : objects) {
    if (object.first == Zyr::kStoreMemberOobe) {
      oobe_ = std::move(object.second);
    } else if (object.first == Zyr::kStoreMemberEula) {
      eula_ = std::move(object.second);
    } else if (object.first == Zyr::kStoreMemberParameters) {
      parameters_ = std::move(object.second);
    }
  }
  for (auto& array : arrays) {
    if (array.first == Zyr::kStoreMemberPackages) {
      packages_ = std::move(array.second);
    } else if (array.first == Zyr::kStoreMemberTasks) {
      tasks_ = std::move(array.second);
    }
  }
  return 0;
}

// --- Records -------------------------------------------------------------------

bool CZyrJsonFormat::FindRecordValue(const StoreRecord& record, const std::wstring& key, std::wstring& value) {
  // A key with an empty value counts as found. When the key is absent, value keeps what it held,
  // and callers build on that.
  auto found = record.find(key);
  if (found == record.end()) return false;
  value = found->second;
  return true;
}

// Adds the pair only where the key is free: with "a" = "1" present, inserting "a" = "2" returns
// false and leaves "1".
bool CZyrJsonFormat::InsertRecordValue(StoreRecord& record, const std::wstring& key, const std::wstring& value) {
  return record.emplace(key, value).second;
}

// The record goes to the end, where SetPkgParameter picks it up with back().
void CZyrJsonFormat::AddRecord(StoreRecordArray& records, const std::wstring& key, const std::wstring& value) {
  records.push_back(StoreRecord{{key, value}});
}

// Keeps record order and duplicates and skips records without the key: ids A, none, B, A give A,
// B, A. With no match, values is left unchanged.
int CZyrJsonFormat::CollectRecordValues(const StoreRecordArray& records, const std::wstring& key,
                                        std::vector<std::wstring>& values) {
  std::vector<std::wstring> found;
  for (const StoreRecord& record : records) {
    std::wstring value;
    if (FindRecordValue(record, key, value)) found.push_back(value);
  }
  if (found.empty()) return kNotFound;
  values = std::move(found);
  return 0;
}

int CZyrJsonFormat::GetOobeState(int& state) {
  std::wstring text;
  if (!FindRecordValue(oobe_, Zyr::kStoreKeyOobeState, text)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Cant find %s key value in map", Zyr::kStoreKeyOobeState);
    return kNotFound;
  }
  state = CZYRSettings::TextToNumber(text);
  return 0;
}

// Numbers are kept as decimal text, since records hold only strings: 3 becomes "3". The state
// shares its table with the OOBE parameters, so GetOobeParameter can read it under the same key.
int CZyrJsonFormat::SetOobeState(int state) {
  oobe_[Zyr::kStoreKeyOobeState] = std::to_wstring(state);
  return 0;
}

int CZyrJsonFormat::GetEulaState(int& state) {
  std::wstring text;
  if (!FindRecordValue(eula_, Zyr::kStoreKeyEulaState, text)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Cant find %s key value in map", Zyr::kStoreKeyEulaState);
    return kNotFound;
  }
  state = CZYRSettings::TextToNumber(text);
  return 0;
}

int CZyrJsonFormat::SetEulaState(int state) {
  eula_[Zyr::kStoreKeyEulaState] = std::to_wstring(state);
  return 0;
}

int CZyrJsonFormat::GetOobeParameter(const std::wstring& key, std::wstring& value) {
  if (!FindRecordValue(oobe_, key, value)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Cant find %s key value in db", key.c_str());
    return kNotFound;
  }
  return 0;
}

int CZyrJsonFormat::SetOobeParameter(const std::wstring& key, const std::wstring& value) {
  oobe_[key] = value;
  return 0;
}

// Reads the same table as GetEulaState; a missing key leaves value unchanged.
int CZyrJsonFormat::GetEulaParameter(const std::wstring& key, std::wstring& value) {
  if (!FindRecordValue(eula_, key, value)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Cant find %s key value in db", key.c_str());
    return kNotFound;
  }
  return 0;
}

int CZyrJsonFormat::SetEulaParameter(const std::wstring& key, const std::wstring& value) {
  eula_[key] = value;
  return 0;
}

// Goes through every record with this id, not just the first, and adds one only when none matched.
// InsertRecordValue does the adding, so a value already under the key stays.
int CZyrJsonFormat::SetPkgParameter(const std::wstring& pkgId, const std::wstring& key, const std::wstring& value) {
  bool found = false;
  for (StoreRecord& record : packages_) {
    std::wstring id;
    if (!FindRecordValue(record, Zyr::kStoreKeyPkgID, id) || id != pkgId) continue;
    found = true;
    InsertRecordValue(record, key, value);
  }
  if (!found) {
    AddRecord(packages_, Zyr::kStoreKeyPkgID, pkgId);
    InsertRecordValue(packages_.back(), key, value);
  }
  return 0;
}

int CZyrJsonFormat::GetPackageInfo(const std::wstring& pkgId, StoreRecord& record) {
  // Searched from the end, so among records with the same id the newest one is returned.
  for (auto it = packages_.rbegin(); it != packages_.rend(); ++it) {
    std::wstring id;
    if (FindRecordValue(*it, Zyr::kStoreKeyPkgID, id) && id == pkgId) {
      record = *it;
      return 0;
    }
  }
  return kNotFound;
}

int CZyrJsonFormat::GetPkgParameter(const std::wstring& pkgId, const std::wstring& key, std::wstring& value) {
  std::wstring found;
  for (const StoreRecord& record : packages_) {
    std::wstring id;
    // A matching record without the key does not end the search. With records {A, x=1} and {A,
    // y=2}, asking A for y gives 2 from the second.
    if (FindRecordValue(record, Zyr::kStoreKeyPkgID, id) && id == pkgId && FindRecordValue(record, key, found)) break;
  }
  // An empty stored value is treated like a missing one. The error here is 2, not the 1168 of the
  // other getters.
  if (found.empty()) {
    ZYR_LOGF2(LOG_LEVEL_ERROR,
              L"Returning from GetPkgParameter, passed in Key:Value pair does not exist in this package. "
              L"pkgid:%s, key:%s",
              pkgId.c_str(), key.c_str());
    return ERROR_FILE_NOT_FOUND;
  }
  value = std::move(found);
  return 0;
}

int CZyrJsonFormat::GetPackageList(std::vector<std::wstring>& pkgIds) {
  return CollectRecordValues(packages_, Zyr::kStoreKeyPkgID, pkgIds);
}

int CZyrJsonFormat::GetTask(const std::wstring& name, StoreRecord& record) {
  // The last record of that name wins, in line with AddTask, which appends.
  for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it) {
    std::wstring taskName;
    if (FindRecordValue(*it, Zyr::kTaskValueName, taskName) && taskName == name) {
      record = *it;
      return 0;
    }
  }
  return kNotFound;
}

// Replaces by deleting and appending, so the task moves to the end. The name is not written into
// the record: the record must already carry it, or GetTask will not find it.
int CZyrJsonFormat::AddTask(const std::wstring& name, const StoreRecord& record) {
  DeleteTask(name);
  tasks_.push_back(record);
  return 0;
}

int CZyrJsonFormat::GetTaskNames(std::vector<std::wstring>& names) {
  return CollectRecordValues(tasks_, Zyr::kTaskValueName, names);
}

// Removes the first match only, and reports success when there is none, so AddTask can call it for
// a new name too.
int CZyrJsonFormat::DeleteTask(const std::wstring& name) {
  auto found = std::find_if(tasks_.begin(), tasks_.end(), [&name](const StoreRecord& record) {
    std::wstring taskName;
    return FindRecordValue(record, Zyr::kTaskValueName, taskName) && taskName == name;
  });
  // Erasing the end iterator is undefined, hence the test.
  if (found != tasks_.end()) tasks_.erase(found);
  return 0;
}

int CZyrJsonFormat::ClearTasks() {
  tasks_.clear();
  return 0;
}

int CZyrJsonFormat::SetEntParameter(const std::wstring& key, const std::wstring& value) {
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"SetEntParameter key:%s", key.c_str());
  parameters_[key] = value;
  return 0;
}

int CZyrJsonFormat::GetEntParameter(const std::wstring& key, std::wstring& value) {
  std::wstring found;
  if (!FindRecordValue(parameters_, key, found)) return kNotFound;
  // Assigned before the test for empty, so a key stored with an empty value returns 1168 and still
  // clears the caller's string. An absent key leaves it alone.
  value = found;
  if (found.empty()) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"GetEntParameter key-value not found. key:%s", key.c_str());
    return kNotFound;
  }
  return 0;
}

// Gives a copy, so the caller may change it or keep it after the tables are cleared. Entries with
// empty values are included, though GetEntParameter reports them as not found.
int CZyrJsonFormat::GetEntParameters(StoreRecord& parameters) {
  if (parameters_.empty()) return kNotFound;
  parameters = parameters_;
  return 0;
}
