#pragma once
// Task records left in the store by programs without administrator rights
// (the map form of a scheduler task record).

#include <string>
#include <vector>

#include "store/RapidJasonParser.h"

class IPersistenceScheduleTask {
 public:
  virtual int AddTask(const std::wstring& name, const StoreRecord& record) = 0;
  virtual int GetTask(const std::wstring& name, StoreRecord& record) = 0;
  virtual int GetTaskNames(std::vector<std::wstring>& names) = 0;
  virtual int DeleteTask(const std::wstring& name) = 0;
  virtual int ClearTasks() = 0;

 protected:
  ~IPersistenceScheduleTask() = default;
};
