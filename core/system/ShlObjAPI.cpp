/*
 * Hands the known-folder lookup to the shell unchanged, failure codes included.
 */
#include "system/ShlObjAPI.h"

namespace Halden {

HRESULT ShlObjAPI::GetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path) {
  return ::SHGetKnownFolderPath(folderId, flags, token, path);
}

}  // namespace Halden
