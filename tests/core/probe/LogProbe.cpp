// A small program that the logging tests start to watch from outside:
// debugger output, and process exit while logging.

#include <windows.h>

#include <cwchar>

#include "log/Logger.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  if (wcscmp(argv[1], L"halden-reports") == 0) {
    // No process logger exists in this program: the default handler writes.
    Halden::CLogger::Report(0, L"Probe.cpp", L"Probe::Verbose", 40, L"verbose %d", 0);
    Halden::CLogger::Report(1, L"Probe.cpp", L"Probe::Info", 41, L"info %d", 1);
    Halden::CLogger::Report(2, L"Probe.cpp", L"Probe::Error", 42, L"error %d", 2);
    Halden::CLogger::Report(5, L"Probe.cpp", L"Probe::Other", 43, L"other %d", 3);
    return 0;
  }
  return 2;
}
