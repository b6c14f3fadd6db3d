#pragma once
// Helpers shared by the benchmark programs: a fine clock, the program's own
// folder and machine registry values (64-bit view, where the framework reads
// its settings).

#include <windows.h>

#include <string>

namespace ZyrBench {

// Milliseconds from the performance counter.
double NowMs();
// The folder of the running program (no trailing backslash).
std::wstring ExeFolder();

// Values under HKLM, the key created when missing.
LONG SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const void* data, DWORD bytes);
LONG SetText(const std::wstring& path, const std::wstring& name, const std::wstring& text);
LONG SetDword(const std::wstring& path, const std::wstring& name, DWORD value);
LONG SetQword(const std::wstring& path, const std::wstring& name, LONGLONG value);

}  // namespace ZyrBench
