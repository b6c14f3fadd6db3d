#pragma once
// CWMI_Class: the result of one WMI class query: its forward-only enumerator
// and the current (first) instance once it was taken.

#include <wbemidl.h>

#include <utility>

#include "com/ComPtr.h"

class CWMI_Class {
 public:
  explicit CWMI_Class(Zyr::ComPtr<IEnumWbemClassObject> enumerator) : enumerator_(std::move(enumerator)) {}
  CWMI_Class(const CWMI_Class&) = delete;
  CWMI_Class& operator=(const CWMI_Class&) = delete;
  virtual ~CWMI_Class() = default;

  bool IsValid() const { return static_cast<bool>(enumerator_); }
  IEnumWbemClassObject* Enumerator() const { return enumerator_.Get(); }
  IWbemClassObject* Current() const { return current_.Get(); }
  void SetCurrent(Zyr::ComPtr<IWbemClassObject> instance) { current_ = std::move(instance); }

 private:
  Zyr::ComPtr<IEnumWbemClassObject> enumerator_;
  Zyr::ComPtr<IWbemClassObject> current_;
};
