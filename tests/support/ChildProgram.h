#pragma once
// The test child program of this build (testbed/zyrchild): it writes its
// command line, session id, current folder, process id and parent's process
// id to a record file (named by "/out:<file>" on its command line or by
// ZYR_CHILD_OUT), sleeps for "/sleep:<ms>" or stays until the named event of
// "/hold:<name>" is set, and exits with "/exit:<code>".

#include <windows.h>

#include <map>
#include <string>

namespace ZyrTest {

constexpr wchar_t kChildOutVariable[] = L"ZYR_CHILD_OUT";

// The signed child, or its unsigned copy.
std::wstring ChildProgramPath(bool signedCopy = true);

// Copies the child to target (replacing a file there).
bool CopyChildProgram(const std::wstring& target, bool signedCopy = true);

// The record's "commandline", "session", "folder", "process" and "parent";
// empty when there is no record file.
std::map<std::wstring, std::wstring> ReadChildRecord(const std::wstring& recordFile);

// Waits up to timeoutMs for the record file to appear.
bool WaitForChildRecord(const std::wstring& recordFile, DWORD timeoutMs);

// Makes sure the signed-in user's shell process (explorer.exe) runs. Wine
// starts it with the first use of the desktop and ends it when the desktop
// is no longer used; on Windows it runs for the whole logon.
bool EnsureDesktopShell();

}  // namespace ZyrTest
