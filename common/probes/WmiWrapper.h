#pragma once
// CWmiWrapper: "SELECT * FROM" one WMI class (with an optional condition) on
// a namespace, by default the local root\CIMV2, and properties of its first
// instance. Base of CBiosInfo.
//
// The caller has entered COM on the thread and uses the object on the thread
// that made it. Failures are logged and reported as false; nothing throws.

#include <oaidl.h>

#include <memory>
#include <string>

#include "com/UniqueBstr.h"
#include "probes/WMI_Class.h"
#include "probes/WMI_Data.h"
#include "probes/ProbeConstants.h"

class CWmiWrapper {
 public:
  explicit CWmiWrapper(const std::wstring& className, const std::wstring& condition = std::wstring(),
                       const std::wstring& nameSpace = Zyr::kWmiNamespace);
  CWmiWrapper(const CWmiWrapper&) = delete;
  CWmiWrapper& operator=(const CWmiWrapper&) = delete;
  virtual ~CWmiWrapper();

  // Connects, runs (or reuses) the class's query and takes its first
  // instance; true when initialised.
  virtual bool InitializeWMI();
  // Logs "Object is not initialized." when false.
  virtual bool IsInitialized() const;
  // The property of the current instance into *value, which the caller owns
  // and clears.
  virtual bool GetWmiProperty(BSTR propertyName, VARIANT* value);

 protected:
  bool initialized() const { return initialized_; }

 private:
  Zyr::UniqueBstr className_;
  std::wstring condition_;
  Zyr::UniqueBstr nameSpace_;
  std::unique_ptr<CWMI_Data> data_;
  std::shared_ptr<CWMI_Class> result_;
  bool initialized_ = false;
};
