/*
 * Runs each store operation as one self-contained transaction on the process's single
 * CZyrJsonFormat object. The getters and setters wrap one or more table operations in a lambda and
 * pass it through Read, ReadOrNotFound or Change to RunStoreCall, which takes the locks, runs the
 * lambda and, for a change, saves. Nothing is carried from one call to the next, so steps that
 * must see the same data have to share one lambda. Output arguments are captured by reference,
 * which works because the lambda finishes before the call returns.
 */
#include "store/ZyrPersistenceData.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

#include "store/ZyrDbAutoSave.h"
#include "store/StoreConstants.h"

namespace {

constexpr int kNotFound = ERROR_NOT_FOUND;
constexpr int kInternal = ERROR_INTERNAL_ERROR;

// One transaction: load, one operation, save when it changes the store.
template <typename Operation>
int RunStoreCall(bool changes, Operation operation) {
  // Taken before the store object is touched, because that object is not thread-safe. The order is
  // process lock first, then store mutex; destruction releases them in reverse.
  CCriticalSectionGrabber lock(&CZyrPersistenceData::ProcessStoreLock());
  // The object is fetched here, ahead of db, because a change needs it to take the store mutex
  // before loading.
  CZyrJsonFormat* format = CZyrDbAutoSave::CreateProcessJsonFormat();
  if (format == nullptr) return kInternal;
  // A change is one read-modify-write under the store mutex: no other
  // process saves between its load and its save, so none of their
  // acknowledged changes is lost. (Released after the save below.)
  std::unique_ptr<CSingleMutexForAllUserGrab> storeMutex;
  if (changes) {
    storeMutex = format->HoldStoreMutex();
    if (!storeMutex) return Zyr::kStoreFileUnreadable;
  }
  // Declared after the lock and the mutex, so it is destroyed first, while both are still held.
  CZyrDbAutoSave db(changes);
  CZyrJsonFormat* store = db.GetJsonFormat();
  if (store == nullptr) return kInternal;
  // The file exists but could not be read now: a change saved over it would
  // replace everything it holds with this one change.
  if (changes && !db.MaySave()) return db.GetResult();
  // A read gets here even when the load failed; the operation then reports what it finds in the
  // tables.
  int result = operation(*store);
  if (changes) {
    const int saved = db.SaveNow();
    // The operation's own error wins over the save's. With operation 0 and save 1359 the caller
    // gets 1359; with operation 1168 and save 0 it gets 1168, although the save did run.
    if (result == 0) result = saved;
  }
  return result;
}

int Read(std::function<int(CZyrJsonFormat&)> operation) { return RunStoreCall(false, operation); }
int Change(std::function<int(CZyrJsonFormat&)> operation) { return RunStoreCall(true, operation); }
// Folds every failure into 1168, so a caller cannot tell a missing value from an internal error
// such as 1359. Getters whose callers need the exact code use Read instead.
int ReadOrNotFound(std::function<int(CZyrJsonFormat&)> operation) {
  const int result = Read(operation);
  return result == 0 ? 0 : kNotFound;
}

}  // namespace

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// the lock also works for calls made during static initialisation.
CCSLock& CZyrPersistenceData::ProcessStoreLock() {
  static CCSLock lock;
  return lock;
}

// Optional before other calls, since RunStoreCall obtains the object the same way.
int CZyrPersistenceData::CreateStore() {
  CCriticalSectionGrabber lock(&ProcessStoreLock());
  return CZyrDbAutoSave::CreateProcessJsonFormat() != nullptr ? 0 : kInternal;
}

// Waits for a transaction running on another thread, because both take the same lock.
void CZyrPersistenceData::ReleaseStore() {
  CCriticalSectionGrabber lock(&ProcessStoreLock());
  CZyrDbAutoSave::ReleaseProcessJsonFormat();
}

int CZyrPersistenceData::GetOobeState(int& state) {
  return ReadOrNotFound([&state](CZyrJsonFormat& store) { return store.GetOobeState(state); });
}

int CZyrPersistenceData::SetOobeState(int state) {
  return Change([state](CZyrJsonFormat& store) { return store.SetOobeState(state); });
}

int CZyrPersistenceData::GetOobeParameter(const std::wstring& key, std::wstring& value) {
  return ReadOrNotFound([&](CZyrJsonFormat& store) { return store.GetOobeParameter(key, value); });
}

int CZyrPersistenceData::SetOobeParameter(const std::wstring& key, const std::wstring& value) {
  return Change([&](CZyrJsonFormat& store) { return store.SetOobeParameter(key, value); });
}

int CZyrPersistenceData::GetEulaParameter(const std::wstring& key, std::wstring& value) {
  return ReadOrNotFound([&](CZyrJsonFormat& store) { return store.GetEulaParameter(key, value); });
}

int CZyrPersistenceData::SetEulaParameter(const std::wstring& key, const std::wstring& value) {
  return Change([&](CZyrJsonFormat& store) { return store.SetEulaParameter(key, value); });
}

int CZyrPersistenceData::GetDatabaseJson(std::wstring& json) {
  return Read([&json](CZyrJsonFormat& store) { return store.GetJsonText(json); });
}

int CZyrPersistenceData::InitializeDatabase() {
  // The three settings share one change, so they reach the file in a single save. The lambda
  // returns 0, which makes the save's result the result of the call.
  return Change([](CZyrJsonFormat& store) {
    store.SetOobeParameter(Zyr::kStoreKeyInitializeDbTime, std::to_wstring(static_cast<long long>(_time64(nullptr))));
    store.SetOobeState(0);
    store.SetEulaState(0);
    return 0;
  });
}

int CZyrPersistenceData::GetEulaState(int& state) {
  return ReadOrNotFound([&state](CZyrJsonFormat& store) { return store.GetEulaState(state); });
}

int CZyrPersistenceData::SetEulaState(int state) {
  return Change([state](CZyrJsonFormat& store) { return store.SetEulaState(state); });
}

int CZyrPersistenceData::SetPkgParameter(const std::wstring& pkgId, const std::wstring& key,
                                         const std::wstring& value) {
  return Change([&](CZyrJsonFormat& store) { return store.SetPkgParameter(pkgId, key, value); });
}

int CZyrPersistenceData::GetPackageInfo(const std::wstring& pkgId, StoreRecord& record) {
  return Read([&](CZyrJsonFormat& store) { return store.GetPackageInfo(pkgId, record); });
}

int CZyrPersistenceData::GetPkgParameter(const std::wstring& pkgId, const std::wstring& key, std::wstring& value) {
  // Read keeps code 2 (no text, or an empty one) distinct from 1168.
  return Read([&](CZyrJsonFormat& store) { return store.GetPkgParameter(pkgId, key, value); });
}

int CZyrPersistenceData::GetPackageList(std::vector<std::wstring>& pkgIds) {
  return Read([&](CZyrJsonFormat& store) { return store.GetPackageList(pkgIds); });
}

int CZyrPersistenceData::SetStoreValue(const std::wstring& key, const std::wstring& value) {
  return Change([&](CZyrJsonFormat& store) { return store.SetEntParameter(key, value); });
}

int CZyrPersistenceData::GetStoreValue(const std::wstring& key, std::wstring& value) {
  return Read([&](CZyrJsonFormat& store) { return store.GetEntParameter(key, value); });
}

int CZyrPersistenceData::GetStoreValues(StoreRecord& values) {
  return Read([&](CZyrJsonFormat& store) { return store.GetEntParameters(values); });
}

int CZyrPersistenceData::IncrementStoreValue(const std::wstring& key, int& count) {
  return Change([&](CZyrJsonFormat& store) {
    std::wstring text;
    store.GetEntParameter(key, text);
    // _wtoi gives 0 for empty or non-numeric text, so a new counter is stored as 1, while "7"
    // becomes "8".
    const int next = _wtoi(text.c_str()) + 1;
    const int result = store.SetEntParameter(key, std::to_wstring(next));
    // This happens before the save, so count is meaningful only when the whole call returns 0.
    if (result == 0) count = next;
    return result;
  });
}

int CZyrPersistenceData::AddTask(const std::wstring& name, const StoreRecord& record) {
  return Change([&](CZyrJsonFormat& store) { return store.AddTask(name, record); });
}

int CZyrPersistenceData::GetTask(const std::wstring& name, StoreRecord& record) {
  return Read([&](CZyrJsonFormat& store) { return store.GetTask(name, record); });
}

int CZyrPersistenceData::GetTaskNames(std::vector<std::wstring>& names) {
  return Read([&](CZyrJsonFormat& store) { return store.GetTaskNames(names); });
}

int CZyrPersistenceData::DeleteTask(const std::wstring& name) {
  return Change([&](CZyrJsonFormat& store) { return store.DeleteTask(name); });
}

int CZyrPersistenceData::ClearTasks() {
  return Change([](CZyrJsonFormat& store) { return store.ClearTasks(); });
}

// Appends to tasks without clearing it. Names and records come from the same load, so no change
// can slip in between them.
int CZyrPersistenceData::GetAllTasks(StoreTaskList& tasks) {
  return Read([&](CZyrJsonFormat& store) {
    std::vector<std::wstring> names;
    const int listed = store.GetTaskNames(names);
    for (const std::wstring& name : names) {
      // GetTask looks up by name, so a repeated name would add the same record twice. Names A, B,
      // A give two entries, A and B. Entries the caller already had in tasks count as seen too.
      const bool seen = std::any_of(tasks.begin(), tasks.end(), [&](const auto& task) { return task.first == name; });
      StoreRecord record;
      if (!seen && store.GetTask(name, record) == 0) tasks.emplace_back(name, record);
    }
    return listed;
  });
}

// Takes a list such as GetAllTasks fills. A task whose stored record no longer equals the listed
// one is kept, so one replaced since the list was read survives. Tasks already gone are skipped,
// and the call returns the save's result even if nothing matched.
int CZyrPersistenceData::DeleteTasks(const StoreTaskList& tasks) {
  return Change([&](CZyrJsonFormat& store) {
    for (const auto& task : tasks) {
      StoreRecord current;
      if (store.GetTask(task.first, current) == 0 && current == task.second) store.DeleteTask(task.first);
    }
    return 0;
  });
}
