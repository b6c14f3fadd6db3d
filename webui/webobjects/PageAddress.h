#pragma once
// Which page addresses the scriptable objects serve: those of the start
// page's site, that is the scheme https and the start page's host.

#include <string>

// The host of an https address, or "" when the address is not one or its
// authority holds anything but a host name (a user name before "@" or a
// port would make it name another site than its text seems to).
std::wstring HttpsHostOf(const std::wstring& address);

// True when the address has the scheme https and the host of the
// configured start page (without regard to case).
bool IsStartPageAddress(const std::wstring& address);
