#pragma once
// Registry key texts of the page: a root name ("HKEY_LOCAL_MACHINE",
// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_CURRENT_CONFIG" or
// "HKEY_USERS", any case), a backslash and a subkey path of at most 259
// characters.

#include <windows.h>

#include <string>

// True with the predefined key and the subkey. A missing or empty text, no
// backslash, an unknown root, an empty or longer subkey fail. So do subkey
// paths with an empty component (a leading, doubled or trailing backslash):
// such a text names no plain subkey (backslashes alone would name the root
// itself), and a recursive delete must only ever get a plain subkey.
bool ParseRegistryKeyPath(const wchar_t* keyText, HKEY* root, std::wstring* subkey);
