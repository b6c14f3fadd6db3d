// Stand-in of the update manager's utility program: records its command line
// and exits with the configured code (UpdateStandIn.h).

#include <windows.h>

#include "UpdateStandIn.h"

int wmain() {
  UpdateStandIn::Record({UpdateStandIn::kRecordUtility, GetCommandLineW()});
  return static_cast<int>(UpdateStandIn::ReadNumber(UpdateStandIn::kValueUtilityExitCode, 0));
}
