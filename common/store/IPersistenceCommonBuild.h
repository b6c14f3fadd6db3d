#pragma once
// The store's package records and the parameters in which the jobs keep
// their counters.

#include <string>
#include <vector>

#include "store/RapidJasonParser.h"

class IPersistenceCommonBuild {
 public:
  virtual int SetPkgParameter(const std::wstring& pkgId, const std::wstring& key, const std::wstring& value) = 0;
  virtual int GetPackageInfo(const std::wstring& pkgId, StoreRecord& record) = 0;
  virtual int GetPkgParameter(const std::wstring& pkgId, const std::wstring& key, std::wstring& value) = 0;
  virtual int GetPackageList(std::vector<std::wstring>& pkgIds) = 0;
  virtual int SetStoreValue(const std::wstring& key, const std::wstring& value) = 0;
  virtual int GetStoreValue(const std::wstring& key, std::wstring& value) = 0;
  virtual int GetStoreValues(StoreRecord& values) = 0;
  // Adds one to the decimal counter stored under key (missing reads as 0)
  // in one change: count is the new value when 0 is returned.
  virtual int IncrementStoreValue(const std::wstring& key, int& count) = 0;

 protected:
  ~IPersistenceCommonBuild() = default;
};
