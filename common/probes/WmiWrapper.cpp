/*
 * Reads properties of the first instance that a WMI query returns. InitializeWMI connects, runs
 * the query and keeps that instance in result_; GetWmiProperty then reads from it, so it fails
 * until an InitializeWMI call has succeeded. The initialized_ flag records that success, and a
 * connection that is still open is reused by later calls.
 */
#include "probes/WmiWrapper.h"

#include <new>

#include "log/Log.h"

CWmiWrapper::CWmiWrapper(const std::wstring& className, const std::wstring& condition, const std::wstring& nameSpace)
    : className_(className), condition_(condition), nameSpace_(nameSpace) {}

CWmiWrapper::~CWmiWrapper() {
  // The query result goes before the connection it came from.
  result_.reset();
  data_.reset();
}

bool CWmiWrapper::InitializeWMI() {
  try {
    if (!data_ || !data_->IsConnected()) {
      data_.reset(new CWMI_Data(nameSpace_.ToString()));
      if (!data_->IsConnected()) {
        ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to create CWMI_Data object, error:%d", static_cast<int>(GetLastError()));
        data_.reset();
        return false;
      }
    }
    const std::wstring className = className_.ToString();
    result_ = data_->GetClass(className, condition_);
    if (!result_) return initialized_;
    // The enumerator only moves forward, so a result that already holds its instance is not
    // advanced; another Next would give the following instance or none.
    if (result_->Current() == nullptr) {
      Zyr::ComPtr<IWbemClassObject> instance;
      ULONG returned = 0;
      const HRESULT hr = result_->Enumerator()->Next(WBEM_INFINITE, 1, instance.Put(), &returned);
      // Next reports an empty result as WBEM_S_FALSE, which is a success code, so a SUCCEEDED test
      // would let a query without a match through.
      if (hr != WBEM_S_NO_ERROR || returned != 1 || !instance) return initialized_;
      result_->SetCurrent(std::move(instance));
    }
    initialized_ = true;
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"InitializeWMI() success for %s", className.c_str());
  } catch (const std::exception&) {
    return false;
  }
  return initialized_;
}

bool CWmiWrapper::IsInitialized() const {
  if (!initialized_) ZYR_LOG(LOG_LEVEL_ERROR, L"Object is not initialized.");
  return initialized_;
}

bool CWmiWrapper::GetWmiProperty(BSTR propertyName, VARIANT* value) {
  if (!initialized_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Wmi object is not initialized.");
    return false;
  }
  if (!result_ || result_->Current() == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"CWMI_Class object is invalid, cannot contnue");
    return false;
  }
  const wchar_t* name = propertyName != nullptr ? propertyName : L"";
  if (propertyName == nullptr || value == nullptr ||
      FAILED(result_->Current()->Get(propertyName, 0, value, nullptr, nullptr))) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to get WMI property %s", name);
    return false;
  }
  // An empty string takes the last branch. VT_ARRAY is a flag combined with the element type, so
  // it is tested by mask: an array of strings is VT_ARRAY | VT_BSTR and equals none of the plain
  // types.
  if (V_VT(value) == VT_BSTR && SysStringLen(V_BSTR(value)) != 0) {
    ZYR_LOGF2(LOG_LEVEL_INFORMATION, L"%s : %s", name, V_BSTR(value));
  } else if (V_VT(value) == VT_I4) {
    ZYR_LOGF2(LOG_LEVEL_INFORMATION, L"%s : %d", name, static_cast<int>(V_I4(value)));
  } else if (V_VT(value) == VT_BOOL) {
    ZYR_LOGF2(LOG_LEVEL_INFORMATION, L"%s : %d", name, static_cast<int>(V_BOOL(value)));
  } else if ((V_VT(value) & VT_ARRAY) != 0) {
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"%s : is a safe array ", name);
  } else {
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"WMI property %s successfully retrieved", name);
  }
  return true;
}
