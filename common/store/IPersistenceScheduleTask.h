#pragma once
// Task records left in the store by programs without administrator rights
// (the map form of a scheduler task record).

#include <string>
#include <utility>
#include <vector>

#include "store/RapidJasonParser.h"

// Task records by name, in store order.
using StoreTaskList = std::vector<std::pair<std::wstring, StoreRecord>>;

class IPersistenceScheduleTask {
 public:
  virtual int AddTask(const std::wstring& name, const StoreRecord& record) = 0;
  virtual int GetTask(const std::wstring& name, StoreRecord& record) = 0;
  virtual int GetTaskNames(std::vector<std::wstring>& names) = 0;
  virtual int DeleteTask(const std::wstring& name) = 0;
  virtual int ClearTasks() = 0;
  // Every task record in one read; one that cannot be read is left out.
  virtual int GetAllTasks(StoreTaskList& tasks) = 0;
  // In one change, drops each given record that the store still holds as
  // given (one rewritten meanwhile stays).
  virtual int DeleteTasks(const StoreTaskList& tasks) = 0;

 protected:
  ~IPersistenceScheduleTask() = default;
};
