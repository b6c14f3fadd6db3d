#pragma once
// CZyrUpdateCommandline: the command table of ZyrUpdater on the common
// command-line dispatcher. Each handler receives the command's tokens (the
// name, then its arguments), enters a single-threaded COM apartment of its
// own, releases what it created and returns its result for the exit code.
//
//   /Register             ZyrPlugin.dll of the core folder becomes the
//                         package class's personalization plug-in
//   /Manual, /Scheduled   the update manager checks the package class
//   /Install:a:b          the update manager installs components a and b
//   /Verify               the update manager's catalogue check

#include <string>

#include "util/YxCommandLine.h"

class CZyrUpdateCommandline : public CYxCommandLine {
 public:
  ~CZyrUpdateCommandline() override;

  void RegisterCommands() override;

  // 0 when the agent took the setting, and also when no update agent is
  // registered in process or out of process; 5023 without a usable core
  // folder (also when the update setting would not fit its buffer); the
  // negative HRESULT of the agent's creation when it fails otherwise (an
  // untrusted in-process agent: E_ACCESSDENIED), or of its refusal.
  static int registerPersonalizationDLL(const CommandParts& parts);
  // flag 1 manual, 0 scheduled. Always 0: failures are logged only.
  static int startZYRUpdate(const CommandParts& parts, long flag);
  // The first 20 arguments are the components. Always 0: failures are
  // logged only, and a list with a name holding ";", or one that does not fit
  // its buffer, is never sent.
  static int startInstall(const CommandParts& parts);
  // The update manager's utility program's exit code, or the launcher's
  // error (87 also when the update manager's folder is unknown).
  static int verifyCatalogs(const CommandParts& parts);

};
