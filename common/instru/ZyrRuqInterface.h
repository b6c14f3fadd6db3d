#pragma once
// CZyrRuqInterface: the machine's device id from the cloud client's
// application information.
//
// Enters the multithreaded apartment for its lifetime (or works in the
// caller's single-threaded one, which it leaves alone); make and destroy it on
// the same thread.

#include <memory>
#include <string>

#include "com/ComApartment.h"
#include "config/ZYRSettings.h"

class CZyrRuqInterface {
 public:
  // Reads the partner settings through the instrumentation registry
  // (InstruRegistry.h).
  CZyrRuqInterface();
  explicit CZyrRuqInterface(std::shared_ptr<CZYRSettings> settings);
  CZyrRuqInterface(const CZyrRuqInterface&) = delete;
  CZyrRuqInterface& operator=(const CZyrRuqInterface&) = delete;
  virtual ~CZyrRuqInterface();

  // The "deviceid" of the first object of the reply (a JSON array of
  // objects): 0, or 1627.
  virtual int GetDeviceID(std::wstring& deviceId);
  // The partner setting "RuqInstruAppID": 0, or 1627.
  virtual int GetAppID(std::wstring& appId);
  // The client's reply to the request: 0; 1627 when the request cannot be
  // made or the client's call fails; TYPE_E_CANTLOADLIBRARY when the client
  // cannot be created.
  virtual int getAppInfo(std::wstring& reply);
  // {"application_id":id,"op":"GET"}: 0, or 1627.
  virtual int createRequest(std::wstring& request);

 private:
  Zyr::ComApartment apartment_;
  std::shared_ptr<CZYRSettings> settings_;
};
