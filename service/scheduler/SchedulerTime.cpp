/*
 * Time arithmetic for the scheduler that saturates at its limits instead of wrapping, plus the
 * clock and a text form for times.
 */
#include "scheduler/SchedulerTime.h"

#include <climits>
#include <ctime>
#include <cwchar>

namespace Zyr {
namespace Scheduler {

LONGLONG NowSeconds() { return static_cast<LONGLONG>(_time64(nullptr)); }

LONGLONG AddSeconds(LONGLONG time, ULONGLONG seconds) {
  // A larger value would turn negative in the cast below.
  if (seconds > static_cast<ULONGLONG>(LLONG_MAX)) return LLONG_MAX;
  const LONGLONG add = static_cast<LONGLONG>(seconds);
  // Since add is not negative, only a positive time can overflow; LLONG_MAX - 5 plus 10 gives
  // LLONG_MAX.
  if (time > 0 && add > LLONG_MAX - time) return LLONG_MAX;
  return time + add;
}

std::wstring TimeText(LONGLONG time) {
  __time64_t value = static_cast<__time64_t>(time);
  struct tm local = {};
  wchar_t text[64] = {};
  if (_localtime64_s(&local, &value) == 0 && _wasctime_s(text, 64, &local) == 0) return text;
  return std::to_wstring(time) + L"\n";
}

DWORD WaitMilliseconds(LONGLONG seconds) {
  constexpr ULONGLONG kLongest = 0xFFFFFFFEull;
  if (seconds <= 0) return 0;
  // The limit is 4294967 seconds: that many give 4294967000 ms, one more gives 4294967294, one
  // below INFINITE. A 365-day sleep is therefore cut to about 49.7 days.
  if (static_cast<ULONGLONG>(seconds) > kLongest / 1000) return static_cast<DWORD>(kLongest);
  return static_cast<DWORD>(static_cast<ULONGLONG>(seconds) * 1000);
}

}  // namespace Scheduler
}  // namespace Zyr
