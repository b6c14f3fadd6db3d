#pragma once
// The processes a test program caused to start: every program it starts,
// and every program those start in turn (the local COM servers that Wine
// starts from their client's process among them), belong to one job that the
// program makes at its start. At the end of each case they must have ended;
// what still runs then is waited for, ended, and reported (TestMain.cpp).
//
// Wine's own programs (its desktop shell, service manager and the like,
// which a test program may happen to be the first to need) are not counted:
// they serve every program of the prefix and outlive any one of them.

#include <windows.h>

#include <string>
#include <vector>

namespace ZyrTest {

class OwnProcesses {
 public:
  // Makes the job and puts this process into it; false when that failed
  // (nothing is then counted as this program's own).
  static bool Adopt();

  // Waits up to waitMs for every process of the job (but this one and Wine's
  // own programs) to end, ends those that still run then, and names them,
  // " <program> (process <id>)" each; empty when none was left.
  static std::wstring EndAll(DWORD waitMs);
};

// Ends the processes of the ids (those still running) and waits for them;
// their names as EndAll gives them.
std::wstring EndProcesses(const std::vector<DWORD>& processIds);

}  // namespace ZyrTest
