#pragma once
// Starting the kernel-object probe (testbed/zyrobjprobe) as a second process.

#include <windows.h>

#include <initializer_list>
#include <string>

#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace ZyrTest {

inline std::wstring Hex(DWORD value) {
  wchar_t text[16] = {};
  wsprintfW(text, L"%lx", value);
  return text;
}

inline std::wstring ObjProbePath() { return BuildDir() + L"\\testbed\\zyrobjprobe\\zyrobjprobe.exe"; }

// The started probe's process handle (null when it could not start).
inline Halden::UniqueHandle StartObjProbe(std::initializer_list<std::wstring> args) {
  const std::wstring program = ObjProbePath();
  std::wstring commandLine = L"\"" + program + L"\"";
  for (const auto& arg : args) commandLine += L" \"" + arg + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return Halden::UniqueHandle();
  }
  CloseHandle(process.hThread);
  return Halden::UniqueHandle(process.hProcess);
}

// Runs the probe to its end; its exit code, or ~0 when it did not start or end.
inline DWORD RunObjProbe(std::initializer_list<std::wstring> args) {
  Halden::UniqueHandle process = StartObjProbe(args);
  if (!process || WaitForSingleObject(process.Get(), 30000) != WAIT_OBJECT_0) return ~0u;
  DWORD exitCode = ~0u;
  GetExitCodeProcess(process.Get(), &exitCode);
  return exitCode;
}

}  // namespace ZyrTest
