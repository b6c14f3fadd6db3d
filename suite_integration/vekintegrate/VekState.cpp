/*
 * Writes marker values into the suite's registry settings and their Allyhub twins, trying the
 * second place even when the first fails. The two DWORD markers share one helper that writes each
 * place once, while the query parameter is written in both registry views. Failures at the suite's
 * own key show up only in the log; the returned code comes from the Allyhub writes.
 */
#include "VekState.h"

#include <windows.h>

#include "log/Log.h"
#include "registry/ProtectedRegValue.h"
#include "config/VekRegistry.h"
#include "config/VekQueryParam.h"

namespace {

// Pairs a key with the message logged when writing there fails. The format has to hold exactly one
// %d, since the error code is the one argument passed with it.
struct Place {
  const wchar_t* keyPath;
  const wchar_t* failureFormat;
};

int WriteBoth(const Place& suite, const Place& allyhub, const wchar_t* valueName, DWORD type, const void* data,
              DWORD bytes) {
  LONG result = WriteProtectedRegValue(suite.keyPath, valueName, type, data, bytes, 0);
  if (result != ERROR_SUCCESS) ZYR_LOGF1(LOG_LEVEL_ERROR, suite.failureFormat, static_cast<int>(result));
  // This assignment replaces the first write's result, so a suite failure of 5 followed by a
  // successful Allyhub write returns 0.
  result = WriteProtectedRegValue(allyhub.keyPath, valueName, type, data, bytes, 0);
  if (result != ERROR_SUCCESS) ZYR_LOGF1(LOG_LEVEL_ERROR, allyhub.failureFormat, static_cast<int>(result));
  return result;
}

int WriteDwordOne(const Place& suite, const Place& allyhub, const wchar_t* valueName) {
  const DWORD one = 1;
  return WriteBoth(suite, allyhub, valueName, REG_DWORD, &one, sizeof(one));
}

}  // namespace

int CVekState::AddZyrIntoQueryparam() {
  const Place suite{Vek::kQueryParamsKeyPath, L"Failed to write ZYR=1 under yom query param, error:%d"};
  const Place allyhub{Vek::kAllyhubQueryParamsKeyPath, L"Failed to write ZYR=1 under allyhub query param, error:%d"};
  // Both views by name: on 64-bit Windows they are two keys, and a reader of
  // the other view would never see the value.
  int result = ERROR_SUCCESS;
  for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    LONG written = WriteZyrQueryParam(suite.keyPath, view);
    if (written != ERROR_SUCCESS) ZYR_LOGF1(LOG_LEVEL_ERROR, suite.failureFormat, static_cast<int>(written));
    written = WriteZyrQueryParam(allyhub.keyPath, view);
    if (written != ERROR_SUCCESS) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, allyhub.failureFormat, static_cast<int>(written));
      // The first Allyhub failure is kept and later successes do not clear it: 5 in the 32-bit
      // view and 0 in the 64-bit view return 5. The loop still goes through both views, so one
      // failing view does not keep the marker out of the other.
      if (result == ERROR_SUCCESS) result = written;
    }
  }
  return result;
}

// The two places are temporaries that live until the call returns, which is enough because the
// helpers use them only during the call.
int CVekState::AddOobeDoneState() {
  return WriteDwordOne({Vek::kOemKeyPath, L"Failed to write OOBEDone=1 under yom oem, error:%d"},
                       {Vek::kAllyhubOemKeyPath, L"Failed to write OOBEDone=1 under allyhub oem, error:%d"},
                       Vek::kValueOobeDone);
}

int CVekState::UpdateJEulaState() {
  return WriteDwordOne({Vek::kOemInfoKeyPath, L"Failed to write jeula=1 under tarsel oeminfo, error:%d"},
                       {Vek::kAllyhubOemInfoKeyPath, L"Failed to write jeula=1 under allyhub oeminfo, error:%d"},
                       Vek::kValueJEula);
}
