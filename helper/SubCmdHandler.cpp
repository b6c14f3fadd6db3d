#include "SubCmdHandler.h"

#include <windows.h>

#include <string>

#include "com/ComApartment.h"
#include "HelperConstants.h"
#include "log/Log.h"
#include "system/UniqueHandle.h"
#include "config/VekQueryParam.h"
#include "config/VekRegistry.h"
#include "config/YXReg.h"
#include "util/ZYRUtils.h"
#include "config/ConfigConstants.h"
#include "instru/ZyrRuqInterface.h"
#include "sync/SyncConstants.h"

int CSubCmdHandler::ExecSubCmd_VekIntegrate_queryparam() {
  int result = 0;
  std::wstring displayName;
  if (!GetVekDisplayName(displayName)) {
    result = Helper::kQueryParamNotWritten;
  } else {
    // Both views by name: on 64-bit Windows they are two keys, and a reader
    // of the other view would never see the value.
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      const LONG written = WriteZyrQueryParam(Vek::kQueryParamsKeyPath, view);
      if (written != ERROR_SUCCESS) {
        ZYR_LOGF1(LOG_LEVEL_ERROR, Helper::kTextYomQueryParamFailed, static_cast<int>(written));
        return Helper::kQueryParamNotWritten;
      }
    }
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      const LONG written = WriteZyrQueryParam(Vek::kAllyhubQueryParamsKeyPath, view);
      if (written != ERROR_SUCCESS) {
        ZYR_LOGF1(LOG_LEVEL_ERROR, Helper::kTextAllyhubQueryParamFailed, static_cast<int>(written));
        if (result == 0) result = written;
      }
    }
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
  Halden::UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, Zyr::EVENT_ZYRVEK_POSTINSTALL));
  if (!event) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, Helper::kTextPostInstallOpenFailed);
    return 0;
  }
  ZYR_LOG(LOG_LEVEL_INFORMATION, Helper::kTextSignallingPostInstall);
  ::SetEvent(event.Get());
  return 0;
}
