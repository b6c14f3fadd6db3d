#pragma once
// Task times: signed seconds since 1970-01-01 00:00 UTC (0: never).

#include <windows.h>

#include <string>

namespace Zyr {
namespace Scheduler {

LONGLONG NowSeconds();
// time + seconds, held at the largest time instead of overflowing.
LONGLONG AddSeconds(LONGLONG time, ULONGLONG seconds);
// The time in local time, asctime layout with its line feed; a time that
// cannot be converted is written as its number.
std::wstring TimeText(LONGLONG time);
// Milliseconds of a wait of this many seconds: computed in 64 bits and held
// below INFINITE.
DWORD WaitMilliseconds(LONGLONG seconds);

}  // namespace Scheduler
}  // namespace Zyr
