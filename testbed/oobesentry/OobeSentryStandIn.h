#pragma once
// How a test drives the OOBE idle-monitor stand-in. The stand-in is started
// without arguments (as the service starts the idle monitor), so everything
// is derived from the folder it was copied to:
//
//   <folder>\oobesentry-record.txt  one line per start, "started <pid>"
//   event "Global\ZyrTestOobeSentry-<folder's last component>"
//       a manual-reset event the test creates; the stand-in stays until it is
//       set (at most kOobeSentryStandInMaxMs). Without it the stand-in ends
//       at once.

constexpr wchar_t kOobeSentryStandInRecordName[] = L"oobesentry-record.txt";
constexpr wchar_t kOobeSentryStandInEventPrefix[] = L"Global\\ZyrTestOobeSentry-";
constexpr unsigned long kOobeSentryStandInMaxMs = 120000;
