#pragma once
// CZYRInstru: sends an instrumentation event when the current partner wants
// events (partner settings "RuqInstruAppID" and "RuqInstru").

#include <memory>
#include <string>

#include "instru/RUQInstru.h"
#include "config/ZYRConfig.h"

class CZYRInstru {
 public:
  // Reads the partner settings through the instrumentation registry
  // (InstruRegistry.h).
  CZYRInstru();
  explicit CZYRInstru(std::shared_ptr<CZYRRegConfig> config);
  CZYRInstru(const CZYRInstru&) = delete;
  CZYRInstru& operator=(const CZYRInstru&) = delete;
  virtual ~CZYRInstru();

  // 87 for no fields; 1012 without an application id; else 0, also when the
  // partner wants no events or the send failed (that is only logged).
  virtual int SendInstrumentation(const InstruFields& fields);
  // "RuqInstru" read and not converting to 0.
  virtual bool isRUQEventRequired();
  // Enters the multithreaded apartment (or works in the caller's
  // single-threaded one) around CRUQInstru::SendData; always 0.
  virtual int sendRUQEvents(const std::wstring& appId, const std::wstring& component, const std::wstring& methodName,
                            const std::wstring& timestamp, const InstruFields& fields);
  // "RuqInstruAppID": 0, or 1012 when it cannot be read.
  virtual int getRUQAppID(std::wstring& appId);

 private:
  std::shared_ptr<CZYRRegConfig> config_;
};
