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
// the registry would address another key than the one the text names, and a
// delete would reach a parent.
bool ParseRegistryKeyPath(const wchar_t* keyText, HKEY* root, std::wstring* subkey);
