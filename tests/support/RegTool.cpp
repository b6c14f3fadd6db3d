/*
 * Runs the registry tool as a child process whose standard output goes into a pipe, and gives back
 * its exit code and text. The pipe is read to its end before the process is waited for, since a
 * child with much output would otherwise block on a full pipe and not end. SetLoggingMechanism is
 * one such run, with exit code 0 as success.
 */
#include "RegTool.h"

#include <vector>

#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace ZyrTest {

std::wstring RegToolPath() { return BuildDir() + L"\\testbed\\zyrregtool\\zyrregtool.exe"; }

int RunRegTool(const std::wstring& arguments, std::string* output, DWORD timeoutMs) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  Halden::UniqueHandle reader(readEnd);
  Halden::UniqueHandle writer(writeEnd);
  // Both ends were made inheritable; the child needs only the write end, so the read end is taken
  // out.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  const std::wstring path = RegToolPath();
  std::wstring commandLine = L"\"" + path + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may change the command line in place, hence the writable string. Handle
  // inheritance must be on for the child to get the pipe.
  if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  Halden::UniqueHandle processHandle(process.hProcess);
  Halden::UniqueHandle threadHandle(process.hThread);
  writer.Reset();  // the child holds the only write end, so the read ends with it

  std::string text;
  char chunk[512];
  DWORD read = 0;
  while (ReadFile(readEnd, chunk, sizeof(chunk), &read, nullptr) && read > 0) text.append(chunk, read);
  if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    return -1;
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.hProcess, &exitCode)) return -1;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Reached only after a complete run, so output is left untouched when the result is -1.
  if (output != nullptr) *output = text;
  return static_cast<int>(exitCode);
}

bool SetLoggingMechanism(DWORD mechanism) {
  return RunRegTool(L"logging-mechanism " + std::to_wstring(mechanism)) == 0;
}

}  // namespace ZyrTest
