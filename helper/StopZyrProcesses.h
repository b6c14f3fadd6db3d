#pragma once
// Ending the framework's running programs before an uninstall.

#include <string>
#include <vector>

// The names of the folder's entries with the extension ".exe" (exact case),
// in listing order, without "ZyrService.exe" and "UninstallZYR.exe"; empty
// when the folder cannot be listed. Subfolders are not searched.
std::vector<std::wstring> ListZyrPrograms(const std::wstring& coreFolder);

// Ends every process, other than this one, whose executable name is one of
// ListZyrPrograms(coreFolder) and whose main module lies directly in
// coreFolder (exact, case-sensitive text). Terminations are not waited for;
// nothing is reported but log records.
void StopZyrProcesses(const std::wstring& coreFolder);
