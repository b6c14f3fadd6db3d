// Stand-in for the helper program's full-screen answer: copied into a test's
// core folder as ZyrHelper.exe. Each start appends its command line to
// "ZyrHelper.calls" beside it, then reads "ZyrHelper.answer" beside it (ASCII:
// the exit code, optionally followed by a blank and a sleep in
// milliseconds), sleeps that long and exits with that code (1, "not full
// screen", without an answer file).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

void AppendCall(const std::wstring& file) {
  HANDLE out = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  const std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
  DWORD written = 0;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(out);
}

}  // namespace

int wmain() {
  const std::wstring folder = OwnFolder();
  AppendCall(folder + L"\\ZyrHelper.calls");
  int exitCode = 1;
  unsigned long sleepMs = 0;
  FILE* answer = _wfopen((folder + L"\\ZyrHelper.answer").c_str(), L"rb");
  if (answer != nullptr) {
    char text[64] = {};
    fread(text, 1, sizeof(text) - 1, answer);
    fclose(answer);
    char* rest = nullptr;
    exitCode = static_cast<int>(strtol(text, &rest, 10));
    sleepMs = strtoul(rest, nullptr, 10);
  }
  if (sleepMs > 0) Sleep(sleepMs);
  return exitCode;
}
