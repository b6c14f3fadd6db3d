#pragma once
// CZyrDbAutoSave: one load of the store, and a save when the scope ends if
// the save flag is still set; the tables are emptied in every case. It also
// owns the process's one CZyrJsonFormat. Use only under the process store
// lock (CZyrPersistenceData::ProcessStoreLock).

#include "store/ZyrJsonFormat.h"

class CZyrDbAutoSave {
 public:
  // Creates the process's CZyrJsonFormat when there is none, then loads.
  // When the load found a store that must not be overwritten (it could not
  // be read, or key or path are missing), the save flag is cleared.
  explicit CZyrDbAutoSave(bool saveFlag);
  CZyrDbAutoSave(const CZyrDbAutoSave&) = delete;
  CZyrDbAutoSave& operator=(const CZyrDbAutoSave&) = delete;
  virtual ~CZyrDbAutoSave();

  // The last load or save result (1359 when there is no CZyrJsonFormat).
  int GetResult() const { return result_; }
  // Saves at once when the flag is set and clears it; the kept result.
  int SaveNow();
  // Null when it could not be created.
  CZyrJsonFormat* GetJsonFormat() const { return format_; }
  // Whether a change may be saved over what the load found.
  bool MaySave() const;

  // The process's CZyrJsonFormat, or null when none exists.
  static CZyrJsonFormat* GetProcessJsonFormat();
  // Creates it when there is none; null when that fails.
  static CZyrJsonFormat* CreateProcessJsonFormat();
  // Resets and destroys it; the next use creates a new one.
  static void ReleaseProcessJsonFormat();

 private:
  CZyrJsonFormat* format_;
  bool saveFlag_;
  int result_;
  int uncaughtAtStart_;
};
