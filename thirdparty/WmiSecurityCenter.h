#pragma once
// The security center's product instances through WMI. The locator and each
// namespace's connection are made at the first use and released with the
// object, which must go before the thread leaves COM; each class's query
// runs once per object.

#include <wbemidl.h>

#include <map>
#include <string>
#include <vector>

#include "SecurityCenterSource.h"
#include "ThirdPartyConstants.h"
#include "com/ComPtr.h"
#include "com/UniqueBstr.h"

namespace ZyrThird {

class CWmiSecurityCenter : public ISecurityCenterSource {
 public:
  // The namespaces can be changed only to read other namespaces the same way.
  explicit CWmiSecurityCenter(const wchar_t* currentNamespace = kSecurityCenter2Namespace,
                              const wchar_t* legacyNamespace = kSecurityCenterNamespace);
  CWmiSecurityCenter(const CWmiSecurityCenter&) = delete;
  CWmiSecurityCenter& operator=(const CWmiSecurityCenter&) = delete;

  bool IsConnected(SecurityCenterNamespace ns) override;
  HRESULT Query(SecurityCenterNamespace ns, const wchar_t* className, std::vector<WmiInstance>* instances) override;

 private:
  struct Connection {
    std::wstring name;
    bool tried = false;
    HRESULT result = E_FAIL;
    Zyr::ComPtr<IWbemServices> services;
    std::map<std::wstring, std::vector<WmiInstance>, WmiNameLess> queried;
  };

  Connection& ConnectionOf(SecurityCenterNamespace ns);
  HRESULT Connect(Connection* connection);

  Zyr::ComPtr<IWbemLocator> locator_;
  Connection current_;
  Connection legacy_;
};

}  // namespace ZyrThird
