#pragma once
// The all-user grant on the store's folder.

#include <windows.h>

#include <vector>

// Adds two Everyone entries to the folder's own access list: on the folder
// itself, read, traverse and adding files (the store is replaced through a
// new file written beside it); inherited by the files in it (not by
// subfolders), read, write and delete (needed to replace the store file).
// No one gets the right to add subfolders, to delete other entries through
// the folder, or to change the access lists. 0 or the Win32 error of the
// first security call that failed; 87 for no folder.
DWORD GrantEveryoneFolderAccess(const wchar_t* folder);

// The list that GrantEveryoneFolderAccess writes: oldAcl (null: empty) with
// the two entries for everyone added, built in storage. 0 or a Win32 error.
DWORD BuildEveryoneFolderAcl(PACL oldAcl, PSID everyone, std::vector<DWORD>& storage, PACL* newAcl);
