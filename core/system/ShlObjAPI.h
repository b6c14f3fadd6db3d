#pragma once
// Halden::ShlObjAPI: the shell's known-folder lookup, replaceable in tests.

#include <windows.h>
#include <shlobj.h>

namespace Halden {

class ShlObjAPI {
 public:
  virtual ~ShlObjAPI() = default;

  // SHGetKnownFolderPath; on success *path is the caller's, to free with CoTaskMemFree.
  virtual HRESULT GetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path);
};

}  // namespace Halden
