#pragma once
// CSubCmdHandler: the sub-commands of the command "VekIntegrate".

class CSubCmdHandler {
 public:
  // "ZYR" = "1" in the suite's and in Allyhub's query parameters, then the
  // device id: 0; 1627 when the suite is not installed or the first write
  // fails; else the second write's error. The device id is updated unless
  // the first write failed.
  int ExecSubCmd_VekIntegrate_queryparam();
  // Sets the suite-download job's post-install event when it exists; always 0.
  int ExecSubCmd_VekIntegrate_zyrvekpostinstall();
  // The cloud client's device id into RUNTIME "DeviceID": 0 (whatever the
  // write gives), or 1627 when there is no id.
  int UpdateDeviceId();
};
