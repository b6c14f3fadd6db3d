// Extraction of the trusted-publisher list from a cabinet (FDI of the
// system's Cabinet.dll, bound at run time).
#include <windows.h>
#include <fcntl.h>
#include <fdi.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "system/ScopeExit.h"
#include "trust/TrustedList.h"
#include "system/UniqueHandle.h"
#include "trust/TrustConstants.h"

namespace {

typedef HFDI(DIAMONDAPI* FdiCreateFn)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK, int, PERF);
typedef BOOL(DIAMONDAPI* FdiCopyFn)(HFDI, char*, char*, int, PFNFDINOTIFY, PFNFDIDECRYPT, void*);
typedef BOOL(DIAMONDAPI* FdiDestroyFn)(HFDI);

struct Extraction {
  const TempNameReserver* reserveName = nullptr;
  std::wstring reserved;  // the empty file that keeps the target name unique
  std::wstring target;    // set only once this process created the file
  int descriptor = -1;
  bool written = false;
};

// FDI closes the descriptors it handed out itself, also ours when it gives up
// in the middle of a member; the close callback has no context of its own.
thread_local Extraction* t_extraction = nullptr;

FNALLOC(Allocate) { return malloc(cb); }
FNFREE(Free) { free(pv); }
FNOPEN(Open) { return _open(pszFile, oflag, pmode); }
FNREAD(Read) { return static_cast<UINT>(_read(static_cast<int>(hf), pv, cb)); }
FNWRITE(Write) { return static_cast<UINT>(_write(static_cast<int>(hf), pv, cb)); }
FNCLOSE(Close) {
  if (t_extraction != nullptr && t_extraction->descriptor == static_cast<int>(hf)) t_extraction->descriptor = -1;
  return _close(static_cast<int>(hf));
}
FNSEEK(Seek) { return _lseek(static_cast<int>(hf), dist, seektype); }

// The member goes into a file that this extraction creates itself. The
// temporary folder can be shared (the service's is the Windows one, where
// users may create files), so a file that is already there under the name,
// another account's or a link to one, is never opened, emptied or deleted:
// another name is reserved instead.
INT_PTR StartTarget(Extraction* extraction) {
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return -1;
  const std::wstring extension(Zyr::kExtractedListExtension,
                               Zyr::kExtractedListExtension + strlen(Zyr::kExtractedListExtension));
  for (int attempt = 0; attempt < Zyr::kExtractedListNameAttempts; ++attempt) {
    std::wstring reserved;
    if (!(*extraction->reserveName)(folder, &reserved)) return -1;
    std::wstring target = reserved;
    target.replace(target.find_last_of(L'.'), std::wstring::npos, extension);
    const int descriptor =
        _wopen(target.c_str(), _O_BINARY | _O_CREAT | _O_EXCL | _O_WRONLY, _S_IREAD | _S_IWRITE);
    if (descriptor != -1) {
      extraction->reserved = reserved;
      extraction->target = target;
      extraction->descriptor = descriptor;
      return descriptor;
    }
    const int error = errno;
    DeleteFileW(reserved.c_str());
    if (error != EEXIST) return -1;
  }
  return -1;
}

bool ReserveTempName(const std::wstring& folder, std::wstring* reserved) {
  wchar_t name[MAX_PATH] = {};
  const std::wstring prefix(Zyr::kExtractedListPrefix, Zyr::kExtractedListPrefix + strlen(Zyr::kExtractedListPrefix));
  if (GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, name) == 0) return false;
  *reserved = name;
  return true;
}

FNFDINOTIFY(Notify) {
  auto* extraction = static_cast<Extraction*>(pfdin->pv);
  switch (fdint) {
    case fdintCOPY_FILE:
      if (!extraction->target.empty() || _stricmp(pfdin->psz1, Zyr::kTrustedListMemberName) != 0) return 0;
      return StartTarget(extraction);
    case fdintCLOSE_FILE_INFO:
      extraction->descriptor = -1;
      extraction->written = _close(static_cast<int>(pfdin->hf)) == 0;
      // The member's read-only, hidden and system bits are not applied: the
      // extracted file must stay deletable, and its copy replaceable.
      return FALSE;  // the one member wanted is out: stop
    case fdintNEXT_CABINET:
      return -1;
    default:
      return 0;
  }
}

// Splits a wide path into the ANSI file name and folder (with a trailing
// "\") that FDI takes. A path that the ANSI code page cannot hold exactly is
// refused rather than bent to a look-alike.
bool SplitAnsiPath(const wchar_t* path, std::string* name, std::string* folder) {
  const int bytes = WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  std::string ansi(static_cast<size_t>(bytes), '\0');
  BOOL usedDefault = FALSE;
  if (WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, path, -1, &ansi[0], bytes, nullptr, &usedDefault) <= 0 ||
      usedDefault) {
    return false;
  }
  ansi.resize(static_cast<size_t>(bytes - 1));
  const size_t slash = ansi.find_last_of('\\');
  if (slash == std::string::npos) return false;
  *folder = ansi.substr(0, slash + 1);
  *name = ansi.substr(slash + 1);
  return !name->empty() && name->size() < MAX_PATH && folder->size() < MAX_PATH;
}

}  // namespace

bool ExtractTrustedListFromCabinet(TrustedList& target, const wchar_t* cabinetPath) {
  return ExtractTrustedListFromCabinet(target, cabinetPath, ReserveTempName);
}

bool ExtractTrustedListFromCabinet(TrustedList& target, const wchar_t* cabinetPath,
                                   const TempNameReserver& reserveName) {
  if (cabinetPath == nullptr || *cabinetPath == L'\0') return false;
  wchar_t system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  Halden::UniqueModule cabinet(LoadLibraryW((std::wstring(system) + L"\\" + Zyr::kCabinetLibraryName).c_str()));
  if (!cabinet) return false;
  auto create = reinterpret_cast<FdiCreateFn>(GetProcAddress(cabinet.Get(), "FDICreate"));
  auto copy = reinterpret_cast<FdiCopyFn>(GetProcAddress(cabinet.Get(), "FDICopy"));
  auto destroy = reinterpret_cast<FdiDestroyFn>(GetProcAddress(cabinet.Get(), "FDIDestroy"));
  if (create == nullptr || copy == nullptr || destroy == nullptr) return false;

  std::string name;
  std::string folder;
  if (!SplitAnsiPath(cabinetPath, &name, &folder)) return false;

  Extraction extraction;
  extraction.reserveName = &reserveName;
  ERF error = {};
  HFDI fdi = create(Allocate, Free, Open, Read, Write, Close, Seek, cpuUNKNOWN, &error);
  if (fdi == nullptr) return false;
  t_extraction = &extraction;
  copy(fdi, &name[0], &folder[0], 0, Notify, nullptr, &extraction);
  t_extraction = nullptr;
  destroy(fdi);
  if (extraction.descriptor != -1) _close(extraction.descriptor);

  bool updated = false;
  if (!extraction.target.empty() && GetFileAttributesW(extraction.target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (extraction.written) updated = UpdateTrustedListFromFile(target, extraction.target.c_str());
    SetFileAttributesW(extraction.target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(extraction.target.c_str());
  }
  if (!extraction.reserved.empty()) DeleteFileW(extraction.reserved.c_str());
  return updated;
}

bool ExtractTrustedListFromCabinet(const wchar_t* cabinetPath) {
  return ExtractTrustedListFromCabinet(GetTrustedList(), cabinetPath);
}
