#pragma once
// CZYRInstruAgent: one instrumentation event. Callers set the fields they
// know and add field providers (InstruFieldProviders.h), which fill the
// standard fields when the event is sent. Sending never fails the caller; it
// only logs.

#include <functional>
#include <string>
#include <vector>

#include "instru/RUQInstru.h"

class CZYRInstruAgent {
 public:
  // Receives an empty pair and fills both the field's name and its value.
  using FieldProvider = std::function<void(std::wstring& name, std::wstring& value)>;

  // The fields start with "EventName" = eventName.
  explicit CZYRInstruAgent(const std::wstring& eventName);
  CZYRInstruAgent(const CZYRInstruAgent&) = delete;
  CZYRInstruAgent& operator=(const CZYRInstruAgent&) = delete;
  virtual ~CZYRInstruAgent();

  // Sets or replaces one field.
  virtual void SetField(const std::wstring& name, const std::wstring& value);
  // Appends a provider; providers run in the order added.
  virtual void AddFieldProvider(FieldProvider provider);
  // Runs the providers inside the multithreaded apartment (or the caller's
  // single-threaded one); a provider's field replaces a caller's field of the
  // same name. Then sends the fields through CZYRInstru. Nothing happens
  // when there are no fields.
  virtual void SendEvent();

 private:
  InstruFields fields_;
  std::vector<FieldProvider> providers_;
};
