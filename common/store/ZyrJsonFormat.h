#pragma once
// CZyrJsonFormat: the store's tables, their JSON text, the encrypted file
// zyrdata.dat in the DBPath folder, and the all-user mutex that serialises
// loads and saves between processes (a change holds it from its load to
// its save: HoldStoreMutex).
//
// Nothing acknowledged is lost: a save replaces the file whole and keeps the
// old one as a backup until the new one is in place, and a load that finds
// no store (or the empty placeholder the service makes) but a backup that
// decrypts and parses restores the backup first; a backup that is there but
// cannot be read now makes the load fail as a store that cannot be read.
// Every load and save uses the key that the registry holds at that moment
// (the installer may have renewed it since this process last read it); a
// key that cannot be read fails them.
//
// One object exists per process (CZyrDbAutoSave); it is not thread-safe and is
// used only under the process store lock (CZyrPersistenceData).
//
// Results: LoadData 0; 1359 (no key, path or file object, or text that does
// not parse); 1392 (the file is missing, cannot be read or does not decrypt,
// or the store mutex could not be had). SaveData 0; 1359. Getters 1168 for
// what is not there.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/RapidJasonParser.h"
#include "sync/SingleMutexForAllUser.h"
#include "sync/SingleMutexForAllUserGrab.h"
#include "config/YXReg.h"
#include "store/YxEncryptedFile.h"
#include "config/ZYRSettings.h"
#include "store/StoreConstants.h"

class CZyrJsonFormat {
 public:
  // Where a process's store finds its configuration and its lock. The
  // defaults are the framework's; tests point them at a scratch registry
  // root (which names DBPath and DataStore) and a mutex of their own.
  struct Options {
    // Null: a CZYRSettings over a new CZYRRegConfig (HKEY_LOCAL_MACHINE).
    std::function<std::shared_ptr<CZYRSettings>()> settings;
    std::wstring mutexName = Zyr::kStoreMutexName;
    DWORD mutexWaitMs = Zyr::kAllUserMutexWaitMs;
  };
  // For objects made afterwards.
  static void SetProcessOptions(const Options& options);
  static Options GetProcessOptions();

  // How the last LoadData ended. A change may be saved over a store that
  // loaded, that does not exist (or is empty) or that was read whole but is
  // unusable (does not decrypt under the current key or does not parse); never
  // over one that could not be read or when key or path are missing.
  enum class LoadOutcome { kNotLoaded, kLoaded, kNoStore, kUnusable, kUnreadable, kNotPrepared };

  CZyrJsonFormat();
  explicit CZyrJsonFormat(const Options& options);
  CZyrJsonFormat(const CZyrJsonFormat&) = delete;
  CZyrJsonFormat& operator=(const CZyrJsonFormat&) = delete;
  virtual ~CZyrJsonFormat();

  virtual int LoadData();
  virtual int SaveData();
  virtual int ClearTables();
  // Under the store mutex: drops the file object, the key and the path and
  // empties the tables; the next load reads them afresh.
  virtual int Reset();
  virtual int GetJsonText(std::wstring& json);

  virtual int GetOobeState(int& state);
  virtual int SetOobeState(int state);
  virtual int GetEulaState(int& state);
  virtual int SetEulaState(int state);
  virtual int GetOobeParameter(const std::wstring& key, std::wstring& value);
  virtual int SetOobeParameter(const std::wstring& key, const std::wstring& value);
  virtual int GetEulaParameter(const std::wstring& key, std::wstring& value);
  virtual int SetEulaParameter(const std::wstring& key, const std::wstring& value);
  // Adds key to every package record of that id that lacks it (an existing
  // value is kept); a package without a record gets one.
  virtual int SetPkgParameter(const std::wstring& pkgId, const std::wstring& key, const std::wstring& value);
  // The last record of that id; 1168.
  virtual int GetPackageInfo(const std::wstring& pkgId, StoreRecord& record);
  // The key's value in the first record of that id that has it; 2 when that
  // is no text or an empty one.
  virtual int GetPkgParameter(const std::wstring& pkgId, const std::wstring& key, std::wstring& value);
  virtual int GetPackageList(std::vector<std::wstring>& pkgIds);
  // The last record of that name; 1168.
  virtual int GetTask(const std::wstring& name, StoreRecord& record);
  // Replaces the first record of that name; the new record goes last.
  virtual int AddTask(const std::wstring& name, const StoreRecord& record);
  virtual int GetTaskNames(std::vector<std::wstring>& names);
  // Removes the first record of that name (0 also when there is none).
  virtual int DeleteTask(const std::wstring& name);
  virtual int ClearTasks();
  virtual int SetEntParameter(const std::wstring& key, const std::wstring& value);
  // 1168 for a missing key, and for an empty text (which is returned).
  virtual int GetEntParameter(const std::wstring& key, std::wstring& value);
  virtual int GetEntParameters(StoreRecord& parameters);

  static bool FindRecordValue(const StoreRecord& record, const std::wstring& key, std::wstring& value);
  // Inserts only when the key is absent; true when it inserted.
  static bool InsertRecordValue(StoreRecord& record, const std::wstring& key, const std::wstring& value);
  static void AddRecord(StoreRecordArray& records, const std::wstring& key, const std::wstring& value);
  // The key's value of every record that has it, in table order; 1168 when none has.
  static int CollectRecordValues(const StoreRecordArray& records, const std::wstring& key,
                                 std::vector<std::wstring>& values);

  virtual int parseJson(const std::wstring& json);
  virtual int getJson(std::wstring& json);

  LoadOutcome GetLoadOutcome() const { return loadOutcome_; }

  // Takes the store mutex for a whole change, from its load to the end of its
  // save, so that no other process saves in between (the mutex is recursive:
  // LoadData and SaveData take it again inside). Null when it cannot be had
  // (held elsewhere beyond the wait, or its name taken by an object this
  // account may not open): the change must not go on.
  std::unique_ptr<CSingleMutexForAllUserGrab> HoldStoreMutex();

 protected:
  virtual int readDBPath();
  virtual int readKeyBlob();
  virtual int createEncryptedFileObject();

 private:
  enum class ReadResult { kParsed, kMissing, kEmpty, kUnusable, kUnreadable };

  int prepare();
  std::shared_ptr<CZYRSettings> makeSettings() const;
  bool mayProceed(const CSingleMutexForAllUserGrab& grab) const;
  // Reads, decrypts and parses the file at path into the tables; *error is
  // the load's code for a file that is there but unusable (1392 when it
  // does not decrypt, 1359 when it does not parse).
  ReadResult readStore(const std::wstring& path, int* error);
  int decryptAndParse(const BYTE* cipher, DWORD length);
  // When the store is missing or an empty placeholder: loads its backup and
  // puts it back in place. kParsed when the tables hold the backup's
  // contents; else how reading the backup failed.
  ReadResult restoreBackup(bool overEmpty);

  StoreRecord oobe_;
  StoreRecordArray packages_;
  StoreRecordArray tasks_;
  StoreRecord eula_;
  StoreRecord parameters_;

  Options options_;
  CSingleMutexForAllUser mutex_;
  CYXReg::ByteBuffer keyBlob_;
  std::wstring dbPath_;
  std::shared_ptr<CYxEncryptedFile> encryptedFile_;
  CRapidJasonParser parser_;
  LoadOutcome loadOutcome_ = LoadOutcome::kNotLoaded;
  // Whether this object's saves already removed what dead saves left.
  bool temporariesRemoved_ = false;
};
