/*
 * Reads the security center's product instances through WMI and hands them out as plain property
 * maps, so that callers need no COM types. Query connects to the namespace on demand, returns a
 * stored result if the class was read before, and otherwise runs a select over the class and
 * copies each object with ReadInstance. Connection outcomes, good or bad, are kept per namespace,
 * while the locator is shared by both.
 */
#include "WmiSecurityCenter.h"

#include "system/ScopeExit.h"
#include "ThirdPartyLog.h"

namespace ZyrThird {
namespace {

WmiValue ToWmiValue(const VARIANT& value) {
  switch (V_VT(&value)) {
    case VT_BSTR:
      // The length comes from the BSTR itself, and a null BSTR is a valid empty string.
      return WmiValue::MakeText(V_BSTR(&value) == nullptr ? std::wstring()
                                                          : std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))));
    case VT_I4:
      return WmiValue::MakeInteger(V_I4(&value));
    case VT_UI4:
      // The cast keeps the bit pattern, which matters because the product state is tested bit by
      // bit.
      return WmiValue::MakeInteger(static_cast<int32_t>(V_UI4(&value)));
    case VT_INT:
      return WmiValue::MakeInteger(V_INT(&value));
    case VT_UINT:
      return WmiValue::MakeInteger(static_cast<int32_t>(V_UINT(&value)));
    case VT_BOOL:
      return WmiValue::MakeBoolean(V_BOOL(&value) != VARIANT_FALSE);
    default:
      return WmiValue::MakeOther();
  }
}

// Every non-system property of the object that can be read.
WmiInstance ReadInstance(IWbemClassObject* object) {
  WmiInstance instance;
  if (FAILED(object->BeginEnumeration(WBEM_FLAG_NONSYSTEM_ONLY))) return instance;
  for (;;) {
    BSTR rawName = nullptr;
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = object->Next(0, &rawName, &value, nullptr, nullptr);
    Zyr::UniqueBstr name;
    // Taken over before the result is checked, so the name is freed on the final turn as well.
    name.Attach(rawName);
    auto clear = Halden::MakeScopeExit([&value] { VariantClear(&value); });
    // The end of the properties and an error both stop the loop; what was read up to then is
    // returned.
    if (hr != WBEM_S_NO_ERROR || name.Get() == nullptr) break;
    instance.emplace(std::wstring(name.Get(), SysStringLen(name.Get())), ToWmiValue(value));
  }
  object->EndEnumeration();
  return instance;
}

}  // namespace

CWmiSecurityCenter::CWmiSecurityCenter(const wchar_t* currentNamespace, const wchar_t* legacyNamespace) {
  current_.name = currentNamespace;
  legacy_.name = legacyNamespace;
}

CWmiSecurityCenter::Connection& CWmiSecurityCenter::ConnectionOf(SecurityCenterNamespace ns) {
  return ns == SecurityCenterNamespace::Current ? current_ : legacy_;
}

HRESULT CWmiSecurityCenter::Connect(Connection* connection) {
  if (connection->tried) return connection->result;
  // Set before the first attempt, so a failure is remembered and later calls return it at once
  // instead of connecting again.
  connection->tried = true;
  if (!locator_) {
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<void**>(locator_.Put()));
    if (FAILED(hr)) {
      THIRD_LOG(LOG_LEVEL_WARNING, L"WbemLocator not created, hr = ", HexCode(hr));
      connection->result = hr;
      return hr;
    }
  }
  Zyr::UniqueBstr name(connection->name.c_str());
  if (!name) return connection->result = E_OUTOFMEMORY;
  Zyr::ComPtr<IWbemServices> services;
  HRESULT hr = locator_.Get()->ConnectServer(name.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Put());
  if (FAILED(hr)) {
    THIRD_LOG(LOG_LEVEL_NORMAL, L"ConnectServer(", connection->name, L") failed, hr = ", HexCode(hr));
    connection->result = hr;
    return hr;
  }
  // WMI calls through this proxy run under the caller's identity, which needs the impersonation
  // level set before the first query.
  hr = CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                         RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(hr)) {
    THIRD_LOG(LOG_LEVEL_WARNING, L"CoSetProxyBlanket(", connection->name, L") failed, hr = ", HexCode(hr));
    connection->result = hr;
    return hr;
  }
  // Stored only after the security settings took effect, so a successful result implies a usable
  // services pointer.
  connection->services = std::move(services);
  connection->result = S_OK;
  return S_OK;
}

bool CWmiSecurityCenter::IsConnected(SecurityCenterNamespace ns) { return SUCCEEDED(Connect(&ConnectionOf(ns))); }

HRESULT CWmiSecurityCenter::Query(SecurityCenterNamespace ns, const wchar_t* className,
                                  std::vector<WmiInstance>* instances) {
  instances->clear();
  Connection& connection = ConnectionOf(ns);
  HRESULT hr = Connect(&connection);
  if (FAILED(hr)) return hr;
  auto cached = connection.queried.find(className);
  if (cached != connection.queried.end()) {
    *instances = cached->second;
    return S_OK;
  }

  Zyr::UniqueBstr language(kQueryLanguage);
  Zyr::UniqueBstr query((std::wstring(kSelectAllFrom) + className).c_str());
  if (!language || !query) return E_OUTOFMEMORY;
  Zyr::ComPtr<IEnumWbemClassObject> enumerator;
  // The call returns before the query has finished, so a bad class name may only show up as an
  // error from Next below.
  hr = connection.services.Get()->ExecQuery(language.Get(), query.Get(),
                                            WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                                            enumerator.Put());
  if (FAILED(hr)) {
    THIRD_LOG(LOG_LEVEL_NORMAL, L"ExecQuery(", className, L") failed, hr = ", HexCode(hr));
    return hr;
  }
  std::vector<WmiInstance> found;
  for (;;) {
    Zyr::ComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    hr = enumerator.Get()->Next(WBEM_INFINITE, 1, object.Put(), &returned);
    if (FAILED(hr)) {
      THIRD_LOG(LOG_LEVEL_NORMAL, L"Enumerating ", className, L" failed, hr = ", HexCode(hr));
      // Objects already collected are dropped and nothing is stored, so the caller gets an empty
      // list and a later call runs the query again.
      return hr;
    }
    // The end of the list is a success code with no object, which the failure check above lets
    // through.
    if (returned == 0 || !object) break;
    found.push_back(ReadInstance(object.Get()));
  }
  // An empty result is stored too, so a class without products is queried only once.
  connection.queried[className] = found;
  *instances = std::move(found);
  return S_OK;
}

}  // namespace ZyrThird
