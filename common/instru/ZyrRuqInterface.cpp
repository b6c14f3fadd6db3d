/*
 * Asks the cloud client for application information and picks the device id out of the JSON reply.
 * GetDeviceID calls getAppInfo, which creates the client, has createRequest build a request around
 * the id from GetAppID, and hands back the reply text. The COM apartment that these calls need is
 * entered by the constructor and held until the object is destroyed.
 */
#include "instru/ZyrRuqInterface.h"

#include <windows.h>

#include "com/ComPtr.h"
#include "instru/InstruRegistry.h"
#include "log/Log.h"
#include "store/RapidJasonParser.h"
#include "instru/RuqCloudClient.h"
#include "com/UniqueBstr.h"
#include "instru/InstruConstants.h"

CZyrRuqInterface::CZyrRuqInterface() : CZyrRuqInterface(nullptr) {}

// A null settings pointer gives settings over the instrumentation registry. apartment_ is the
// first member, so COM is entered before the settings are made and left after they are released.
CZyrRuqInterface::CZyrRuqInterface(std::shared_ptr<CZYRSettings> settings)
    : apartment_(COINIT_MULTITHREADED),
      settings_(settings ? std::move(settings)
                         : std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(MakeInstruRegistry()))) {}

CZyrRuqInterface::~CZyrRuqInterface() = default;

int CZyrRuqInterface::GetDeviceID(std::wstring& deviceId) {
  std::wstring reply;
  // The separate codes of getAppInfo, such as TYPE_E_CANTLOADLIBRARY, are folded into one for the
  // caller.
  if (getAppInfo(reply) != 0) return ERROR_FUNCTION_FAILED;
  StoreRecordArray records;
  CRapidJasonParser json;
  if (json.JsonArrayToVector(reply, records) == 0) {
    for (const StoreRecord& record : records) {
      auto found = record.find(Zyr::kRuqMemberDeviceId);
      // Objects without the member are skipped, so [{"a":"1"},{"deviceid":"X"}] gives X. When no
      // object has it, deviceId keeps the caller's text.
      if (found == record.end()) continue;
      deviceId = found->second;
      ZYR_LOGF1(LOG_LEVEL_NORMAL, L"RUQ Device ID obtained: %s", deviceId.c_str());
      return 0;
    }
  }
  ZYR_LOG(LOG_LEVEL_ERROR, L"Device ID cannot be found");
  return ERROR_FUNCTION_FAILED;
}

int CZyrRuqInterface::GetAppID(std::wstring& appId) {
  return settings_->GetRuqInstruAppID(appId) == 0 ? 0 : ERROR_FUNCTION_FAILED;
}

int CZyrRuqInterface::getAppInfo(std::wstring& reply) {
  Zyr::ComPtr<IRuqCloudClient> client;
  if (FAILED(CoCreateInstance(Zyr::kCloudClientClsid, nullptr, CLSCTX_ALL, Zyr::kCloudClientIid,
                              client.PutVoid())) ||
      !client) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error when loading RUQ client dll");
    return static_cast<int>(TYPE_E_CANTLOADLIBRARY);
  }
  std::wstring requestText;
  if (createRequest(requestText) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Cant create JSON request");
    return ERROR_FUNCTION_FAILED;
  }
  Zyr::UniqueBstr request(requestText);
  Zyr::UniqueBstr answer;
  // A null request means that its string could not be allocated. The reply is copied out of answer
  // below, so the text outlives the BSTR.
  if (!request || FAILED(client->RequestAppInfo(request.Get(), answer.Put()))) return ERROR_FUNCTION_FAILED;
  reply = answer.ToString();
  return 0;
}

int CZyrRuqInterface::createRequest(std::wstring& request) {
  std::wstring appId;
  if (GetAppID(appId) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Cant get RUQ AppID from registry");
    return ERROR_FUNCTION_FAILED;
  }
  // The members in this order; the record's code-unit order gives it.
  const StoreRecord members = {{Zyr::kRuqMemberApplicationId, appId}, {Zyr::kRuqMemberOp, Zyr::kRuqOpGet}};
  CRapidJasonParser json;
  return json.RecordToJson(members, request) == 0 ? 0 : ERROR_FUNCTION_FAILED;
}
