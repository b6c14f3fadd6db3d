#include "SubCmdHandler.h"

#include <windows.h>

#include <string>

#include "com/ComApartment.h"
#include "HelperConstants.h"
#include "log/Log.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "config/YXReg.h"
#include "util/ZYRUtils.h"
#include "config/ConfigConstants.h"
#include "instru/ZyrRuqInterface.h"

int CSubCmdHandler::ExecSubCmd_VekIntegrate_queryparam() {
  int result = 0;
  std::wstring displayName;
  if (!GetVekDisplayName(displayName)) {
    result = Helper::kQueryParamNotWritten;
  } else {
    CYXReg reg;
    int written = reg.Write(Vek::kQueryParamsKeyPath, Vek::kValueZyr, Vek::kZyrQueryParamValue);
    if (written != 0) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, Helper::kTextYomQueryParamFailed, written);
      return Helper::kQueryParamNotWritten;
    }
    written = reg.Write(Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr, Vek::kZyrQueryParamValue);
    if (written != 0) ZYR_LOGF1(LOG_LEVEL_ERROR, Helper::kTextAllyhubQueryParamFailed, written);
    result = written;
  }
  UpdateDeviceId();
  return result;
}

int CSubCmdHandler::UpdateDeviceId() {
  Zyr::ComApartment apartment(COINIT_MULTITHREADED);
  std::wstring deviceId;
  {
    CZyrRuqInterface ruq;
    ruq.GetDeviceID(deviceId);
  }
  if (deviceId.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, Helper::kTextDeviceIdFailed);
    return Helper::kQueryParamNotWritten;
  }
  CYXReg reg;
  reg.Write(Zyr::kRuntimeKeyPath, Helper::kValueDeviceID, deviceId);
  return 0;
}

int CSubCmdHandler::ExecSubCmd_VekIntegrate_zyrvekpostinstall() {
  // Setting the event is all this needs; asking for more rights than that
  // would fail against an event whose access list grants only the right to
  // signal it.
  Halden::UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, Helper::EVENT_ZYRVEK_POSTINSTALL));
  if (!event) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, Helper::kTextPostInstallOpenFailed);
    return 0;
  }
  ZYR_LOG(LOG_LEVEL_INFORMATION, Helper::kTextSignallingPostInstall);
  ::SetEvent(event.Get());
  return 0;
}
