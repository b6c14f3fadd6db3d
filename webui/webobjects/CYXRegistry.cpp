/*
 * Serves page script with tests, reads, writes and deletions in the registry. The interface
 * methods share one order: check the out pointer, set a default result, ask ServeCaller, split the
 * key text with ParseRegistryKeyPath, and only then touch the registry. A refused caller or a bad
 * key text comes back as a failing HRESULT. Values to be written go through WriteValue, which
 * picks the registry type from the VARIANT's type.
 */
#include "CYXRegistry.h"

#include <cmath>
#include <cwchar>
#include <string>

#include "log/Log.h"
#include "ParseRegistryKeyPath.h"
#include "registry/RegKey.h"
#include "VerifyHostProcessSignature.h"
#include "WebUiConstants.h"

namespace {

// COM treats a null BSTR as an empty string. As a value name the empty text addresses the key's
// default value.
const wchar_t* TextOrEmpty(BSTR text) { return text != nullptr ? text : L""; }

// The texts of a one-dimensional array of VARIANTs that are all VT_BSTR, as
// a double-terminated list; false when an element is of another type.
bool MultiStringOf(SAFEARRAY* array, std::wstring* list) {
  // The loop below walks the elements as one flat run, so only a single dimension is accepted.
  if (array == nullptr || SafeArrayGetDim(array) != 1) return false;
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type)) || type != VT_VARIANT) return false;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return false;
  VARIANT* elements = nullptr;
  if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&elements)))) return false;
  bool allTexts = true;
  std::wstring result;
  // The data pointer is at the first element whatever the lower bound, so the index starts at 0:
  // bounds 1 to 3 give i = 0, 1, 2. An empty array has its upper bound one below the lower and
  // runs no turn.
  for (LONG i = 0; i <= upper - lower; ++i) {
    if (elements[i].vt != VT_BSTR) {
      allTexts = false;
      break;
    }
    result += TextOrEmpty(elements[i].bstrVal);
    result += L'\0';
  }
  // Reached after a wrong element too, since a successful access must be paired with this call or
  // the array stays locked.
  SafeArrayUnaccessData(array);
  if (!allTexts) return false;
  // Closes the list: the texts a and b become a, zero, b, zero, zero.
  result += L'\0';
  *list = result;
  return true;
}

// The array of a VT_ARRAY|VT_VARIANT value, given directly or through a
// reference to a VARIANT that holds one; null otherwise.
SAFEARRAY* VariantArrayOf(const VARIANT& value) {
  if (value.vt == (VT_ARRAY | VT_VARIANT)) return value.parray;
  if (value.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT)) return value.pparray != nullptr ? *value.pparray : nullptr;
  // Only one level of reference is followed; a reference to a VARIANT that is itself a reference
  // gives null, which MultiStringOf turns down.
  if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr &&
      value.pvarVal->vt == (VT_ARRAY | VT_VARIANT)) {
    return value.pvarVal->parray;
  }
  return nullptr;
}

// The write's result; ERROR_INVALID_DATA when the value is of a type that
// is not written.
LONG WriteValue(Halden::CRegKey& key, const wchar_t* name, const VARIANT& value) {
  switch (value.vt) {
    case VT_I4:
      // A negative number keeps its bits: -1 is stored as 0xFFFFFFFF.
      return key.SetDWORDValue(name, static_cast<DWORD>(value.lVal));
    case VT_R8: {
      // Page script can pass any double; only those that have an unsigned
      // 32-bit value (the fraction dropped) are written.
      const double number = value.dblVal;
      // The upper bound is 2 to the power 32, so 4294967295.9 still passes and is written as
      // 4294967295. Casting a double outside the target's range is undefined in C++, so this test
      // has to stay ahead of the cast.
      if (!std::isfinite(number) || number < 0.0 || number >= 4294967296.0) return ERROR_INVALID_DATA;
      return key.SetDWORDValue(name, static_cast<DWORD>(number));
    }
    case VT_BSTR:
      return key.SetStringValue(name, TextOrEmpty(value.bstrVal), REG_SZ);
    default:
      break;
  }
  std::wstring list;
  if (!MultiStringOf(VariantArrayOf(value), &list)) return ERROR_INVALID_DATA;
  // The size is in bytes and counts the separating and closing zeros: the list for a and b is 5
  // characters, so 10 bytes.
  return key.SetValue(name, REG_MULTI_SZ, list.data(), static_cast<ULONG>(list.size() * sizeof(wchar_t)));
}

}  // namespace

HRESULT CYXRegistry::FinalConstruct() {
  // Any result but zero counts as a refusal.
  if (VerifyHostProcessSignature() != 0) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, WebUi::kRegistryRefused);
    return E_ACCESSDENIED;
  }
  return S_OK;
}

HRESULT CYXRegistry::IsRegKeyPresent(BSTR key, VARIANT_BOOL* pbResult) {
  if (pbResult == nullptr) return E_POINTER;
  *pbResult = VARIANT_FALSE;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  HKEY root = nullptr;
  std::wstring subkey;
  if (!ParseRegistryKeyPath(key, &root, &subkey)) return E_INVALIDARG;
  Halden::CRegKey opened;
  // Any failure to open, denied access included, is reported as not present rather than as an
  // error.
  if (opened.Open(root, subkey.c_str(), KEY_READ) == ERROR_SUCCESS) *pbResult = VARIANT_TRUE;
  return S_OK;
}

HRESULT CYXRegistry::RegDeleteKey(BSTR key, VARIANT_BOOL bRecurse, VARIANT_BOOL* pbResult) {
  if (pbResult == nullptr) return E_POINTER;
  *pbResult = VARIANT_FALSE;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  HKEY root = nullptr;
  std::wstring subkey;
  if (!ParseRegistryKeyPath(key, &root, &subkey)) return E_INVALIDARG;
  Halden::CRegKey predefined;
  // The root handle is only borrowed, to reach the delete operations with a subkey relative to it.
  predefined.Attach(root);
  const LONG result =
      bRecurse == VARIANT_TRUE ? predefined.RecurseDeleteKey(subkey.c_str()) : predefined.DeleteSubKey(subkey.c_str());
  // The predefined key is not ours to close.
  predefined.Detach();
  if (result == ERROR_SUCCESS) *pbResult = VARIANT_TRUE;
  return S_OK;
}

HRESULT CYXRegistry::RegSetValue(BSTR key, BSTR valueName, VARIANT value, VARIANT_BOOL* pbResult) {
  if (pbResult == nullptr) return E_POINTER;
  *pbResult = VARIANT_FALSE;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  HKEY root = nullptr;
  std::wstring subkey;
  if (!ParseRegistryKeyPath(key, &root, &subkey)) return E_INVALIDARG;
  Halden::CRegKey opened;
  const LONG created = opened.Create(root, subkey.c_str(), nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE);
  if (created != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(created));
  // Failing to get the key is returned as an HRESULT above, whereas a value that is not written,
  // for its type or a registry error, leaves VARIANT_FALSE with S_OK.
  if (WriteValue(opened, TextOrEmpty(valueName), value) == ERROR_SUCCESS) *pbResult = VARIANT_TRUE;
  return S_OK;
}

HRESULT CYXRegistry::RegDeleteValue(BSTR key, BSTR valueName, VARIANT_BOOL* pbResult) {
  if (pbResult == nullptr) return E_POINTER;
  *pbResult = VARIANT_FALSE;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  HKEY root = nullptr;
  std::wstring subkey;
  if (!ParseRegistryKeyPath(key, &root, &subkey)) return E_INVALIDARG;
  Halden::CRegKey opened;
  const LONG created = opened.Create(root, subkey.c_str(), nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE);
  if (created != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(created));
  if (opened.DeleteValue(TextOrEmpty(valueName)) == ERROR_SUCCESS) *pbResult = VARIANT_TRUE;
  return S_OK;
}

HRESULT CYXRegistry::RegGetValue(BSTR key, BSTR valueName, VARIANT* pValue) {
  if (pValue == nullptr) return E_POINTER;
  // An [out, retval] value is always set: the caller frees what it finds.
  VariantInit(pValue);
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  HKEY root = nullptr;
  std::wstring subkey;
  if (!ParseRegistryKeyPath(key, &root, &subkey)) return E_INVALIDARG;
  Halden::CRegKey opened;
  const LONG result = opened.Open(root, subkey.c_str(), KEY_READ);
  if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
  std::wstring text;
  // Failing to read the value as a string is no error to the page: it gets S_OK and an empty
  // VARIANT.
  if (opened.QueryStringValue(TextOrEmpty(valueName), &text) != ERROR_SUCCESS) return S_OK;
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (copy == nullptr) return E_OUTOFMEMORY;
  // Values can hold secrets: the log names the value, never its data.
  ZYR_LOGF2(LOG_LEVEL_INFORMATION, WebUi::kValueReadFormat, key, TextOrEmpty(valueName));
  // The type is set only once the string exists, so the earlier returns leave VT_EMPTY, which
  // holds nothing to free. From here the caller owns the string.
  pValue->vt = VT_BSTR;
  pValue->bstrVal = copy;
  return S_OK;
}
