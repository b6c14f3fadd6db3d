#pragma once
// The scrambled-registry test tool of this build (testbed/zyrregtool), run
// as a child process. Test set-ups use it to write values that only the
// framework's own code can write, such as the logger selection.

#include <windows.h>

#include <string>

namespace ZyrTest {

std::wstring RegToolPath();

// Runs the tool with the given arguments (already quoted where needed) and
// waits up to timeoutMs. Gives the exit code (0 success), or -1 when the tool
// could not be started or did not end in time. Its stdout (UTF-8) goes to
// output when given, with line ends removed at the end.
int RunRegTool(const std::wstring& arguments, std::string* output = nullptr, DWORD timeoutMs = 30000);

// Sets the scrambled "Logging Mechanism" switch (1: text-file logger).
bool SetLoggingMechanism(DWORD mechanism);

}  // namespace ZyrTest
