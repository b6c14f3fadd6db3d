#pragma once
// CWMI_Data: one connection to a WMI namespace and one query result per
// class name.
//
// On a thread of the multithreaded apartment every CWMI_Data of a namespace
// shares one process-wide connection (one locator, one services pointer),
// made on first use and released with its last user; creation, counting and
// release happen under one lock, so threads may make and drop objects at the
// same time. A proxy belongs to the apartment that made it, so on a thread of
// a single-threaded apartment each CWMI_Data connects on its own.
//
// The caller has entered COM on the thread; the object is used on the thread
// that made it.

#include <wbemidl.h>

#include <map>
#include <memory>
#include <string>

#include "com/ComPtr.h"
#include "com/UniqueBstr.h"
#include "probes/WMI_Class.h"

class CWMI_Data {
 public:
  explicit CWMI_Data(const std::wstring& nameSpace);
  CWMI_Data(const CWMI_Data&) = delete;
  CWMI_Data& operator=(const CWMI_Data&) = delete;
  virtual ~CWMI_Data();

  // S_OK when connected, else the error of the connection.
  HRESULT ConnectResult() const { return connectResult_; }
  bool IsConnected() const { return static_cast<bool>(services_); }
  IWbemServices* Services() const { return services_.Get(); }

  // The cached result of className's query while it is valid; otherwise a
  // new query ("SELECT * FROM " + class [+ " " + condition], forward-only,
  // returning at once), cached under the class name. Null when the query
  // fails or there is no connection.
  std::shared_ptr<CWMI_Class> GetClass(const std::wstring& className, const std::wstring& condition);

 private:
  Zyr::UniqueBstr nameSpace_;
  Zyr::ComPtr<IWbemLocator> ownLocator_;  // only on a single-threaded apartment
  Zyr::ComPtr<IWbemServices> services_;
  bool shared_ = false;
  HRESULT connectResult_ = E_FAIL;
  std::map<std::wstring, std::shared_ptr<CWMI_Class>> classes_;
};
