#pragma once
// CZYRVekIntegrate: the jobs' binding to the suite integration library
// ZyrVekIntegrate.dll beside the program. The library is loaded by full path
// on the first call that needs it and stays loaded until FreeDLL (the owning
// job frees it when it is destroyed); each export is looked up by name on
// every call.
//
// Every proxy returns the export's own result; 6 when the library cannot be
// loaded (an out value is then left as the caller set it); 1 when the library
// has no export of that name.

#include <windows.h>

#include <string>

class CZYRVekIntegrate {
 public:
  // The library in the running program's folder.
  CZYRVekIntegrate();
  // The library in another folder (tests); it must be a fully qualified path.
  explicit CZYRVekIntegrate(const std::wstring& folder);
  CZYRVekIntegrate(const CZYRVekIntegrate&) = delete;
  CZYRVekIntegrate& operator=(const CZYRVekIntegrate&) = delete;
  // Does not free the library: that is FreeDLL's, called by the owning job.
  virtual ~CZYRVekIntegrate() = default;

  // True when the library is loaded (now or before).
  virtual bool LoadDLL();
  // Frees the library when loaded and forgets the handle.
  virtual void FreeDLL();
  HMODULE GetModule() const { return module_; }

  virtual int IsVekAutoDownloadCompleted(int* completed);
  virtual int IsAutodownloadMaxAttemptOver(int* over);
  virtual int AddZyrIntoYomQueryparam();
  virtual int UpdateOobeDoneState();
  virtual int UpdateJEulaAcceptance();
  virtual int RunVekAutoDownload();

 private:
  int CallWithOut(const char* exportName, const wchar_t* missingText, int* out);
  int CallWithoutArgument(const char* exportName, const wchar_t* missingText);

  std::wstring folder_;  // empty: the running program's folder
  HMODULE module_ = nullptr;
};
