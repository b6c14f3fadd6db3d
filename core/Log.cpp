#include "Log.h"

// Until a logger exists, the log calls of this module do nothing.

void SetLoggingNames(const wchar_t*, const wchar_t*, HMODULE, const wchar_t*, int) {}
bool IsLogLevelEnabled(LogLevel) { return false; }
void LogMessage(LogLevel, const wchar_t*, const wchar_t*, int, const wchar_t*) {}
void LogFormat1(LogLevel, const wchar_t*, const wchar_t*, int, const wchar_t*, ...) {}
void LogFormat2(LogLevel, const wchar_t*, const wchar_t*, int, const wchar_t*, ...) {}
