#pragma once
// CZyrPersistenceData: the only way into the encrypted store. Each call is one
// transaction within the process: take the process store lock, load the whole
// store, do one read or one change, save when it changed something, empty
// the tables, release the lock. Between processes a change holds the store
// mutex from its load to the end of its save, so concurrent writers in other
// processes never lose each other's acknowledged changes.
//
// Results: 0; 1168 what was asked for is not in the store (also when the
// store could not be loaded); 2 GetPkgParameter found no non-empty value;
// 1359 no store object, key or path, or the save failed. A change returns
// the save's result, and is not saved at all over a store file that exists
// but could not be read now (1392: open or read error, or the store mutex
// was held too long or cannot be opened). A file that was read whole but
// does not decrypt under the registry's current key or does not parse is
// replaced by the change.

#include <string>
#include <vector>

#include "sync/CSLock.h"
#include "store/IPersistenceCommonBuild.h"
#include "store/IPersistenceOobeEula.h"
#include "store/IPersistenceScheduleTask.h"

class CZyrPersistenceData : public IPersistenceOobeEula,
                            public IPersistenceCommonBuild,
                            public IPersistenceScheduleTask {
 public:
  CZyrPersistenceData() = default;

  int GetOobeState(int& state) override;
  int SetOobeState(int state) override;
  int GetOobeParameter(const std::wstring& key, std::wstring& value) override;
  int SetOobeParameter(const std::wstring& key, const std::wstring& value) override;
  int GetEulaParameter(const std::wstring& key, std::wstring& value) override;
  int SetEulaParameter(const std::wstring& key, const std::wstring& value) override;
  int GetDatabaseJson(std::wstring& json) override;
  // Records the time of initialisation (InitializeDbTime, seconds since
  // 1970), sets both states to 0, keeps everything else, saves at once.
  int InitializeDatabase() override;
  int GetEulaState(int& state) override;
  int SetEulaState(int state) override;

  int SetPkgParameter(const std::wstring& pkgId, const std::wstring& key, const std::wstring& value) override;
  int GetPackageInfo(const std::wstring& pkgId, StoreRecord& record) override;
  int GetPkgParameter(const std::wstring& pkgId, const std::wstring& key, std::wstring& value) override;
  int GetPackageList(std::vector<std::wstring>& pkgIds) override;
  int SetStoreValue(const std::wstring& key, const std::wstring& value) override;
  int GetStoreValue(const std::wstring& key, std::wstring& value) override;
  int GetStoreValues(StoreRecord& values) override;
  // Read and write of the counter are one change under the store mutex: a
  // store that cannot be read now is not written (1392), so a counter never
  // starts again from a value it failed to read.
  int IncrementStoreValue(const std::wstring& key, int& count) override;

  int AddTask(const std::wstring& name, const StoreRecord& record) override;
  int GetTask(const std::wstring& name, StoreRecord& record) override;
  int GetTaskNames(std::vector<std::wstring>& names) override;
  int DeleteTask(const std::wstring& name) override;
  int ClearTasks() override;
  int GetAllTasks(StoreTaskList& tasks) override;
  int DeleteTasks(const StoreTaskList& tasks) override;

  // The process store lock: every use of the process's CZyrJsonFormat holds it.
  static CCSLock& ProcessStoreLock();
  // Under the lock: makes the process's store object (0; 1359).
  static int CreateStore();
  // Under the lock: resets and frees the process's store object, so that the
  // next call reads key, path and file afresh. Nothing is saved.
  static void ReleaseStore();
};
