#pragma once
// The store's OOBE and EULA state and parameters, the whole store as text,
// and the store's initialisation.

#include <string>

class IPersistenceOobeEula {
 public:
  virtual int GetOobeState(int& state) = 0;
  virtual int SetOobeState(int state) = 0;
  virtual int GetOobeParameter(const std::wstring& key, std::wstring& value) = 0;
  virtual int SetOobeParameter(const std::wstring& key, const std::wstring& value) = 0;
  virtual int GetEulaParameter(const std::wstring& key, std::wstring& value) = 0;
  virtual int SetEulaParameter(const std::wstring& key, const std::wstring& value) = 0;
  virtual int GetDatabaseJson(std::wstring& json) = 0;
  virtual int InitializeDatabase() = 0;
  virtual int GetEulaState(int& state) = 0;
  virtual int SetEulaState(int state) = 0;

 protected:
  ~IPersistenceOobeEula() = default;
};
