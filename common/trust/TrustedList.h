#pragma once
// The trusted-publisher list "trusted.js": a signed text file of the maker's
// platform that replaces the build's accepted names, denied serials and
// accepted roots of the trust check (CheckFileSignature.h). Each process
// loads its own copy on demand; a newer list can arrive inside a signed
// cabinet and is then installed for every process.
//
// File format (single-byte text, one entry per line, blanks and tabs trimmed,
// lines starting with "/*", "//" or "*/" skipped):
//   [VER]  exactly one decimal number
//   [ORG]  accepted publisher names (absent: every name)
//   [SER]  denied serial numbers, hexadecimal (absent: none)
//   [SHA]  accepted root SHA-1 thumbprints, hexadecimal (absent: every root)

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "trust/CheckFileSignature.h"

// Whether the file carries exactly one signature, made with the maker's
// list-signing certificate.
bool VerifyListSignature(const wchar_t* path);
// Puts the new copy in place of the list file (ReplaceFileW): TRUE, or FALSE
// with the last error set.
BOOL ReplaceListFile(const wchar_t* listPath, const wchar_t* copyPath);

class TrustedList {
 public:
  // How a list file's own signature is judged; VerifyListSignature outside
  // tests.
  using SignatureCheck = bool (*)(const wchar_t* path);
  // How Replace puts its copy in place; ReplaceListFile outside tests.
  using FileReplacement = BOOL (*)(const wchar_t* listPath, const wchar_t* copyPath);

  enum class Verdict { kNotInForce, kAccepted, kRejected };

  explicit TrustedList(std::wstring path, SignatureCheck signatureCheck = &VerifyListSignature,
                       FileReplacement replaceFile = &ReplaceListFile);
  TrustedList(const TrustedList&) = delete;
  TrustedList& operator=(const TrustedList&) = delete;

  // Loads when not yet loaded; the caller holds the exclusive lock.
  bool Load();
  // Load under the exclusive lock.
  bool LoadLocked();
  bool IsLoaded();
  // Clears the entries and loads the file again.
  bool Reload();
  // Installs the candidate file as the list file when its list is valid and
  // newer than both versionFloor and the list installed on disk, then
  // announces the change and loads the new list.
  bool Replace(const wchar_t* candidatePath, unsigned int versionFloor = 0);
  // Fills VER, ORG, SER and SHA from the sections; false when invalid.
  bool Parse();

  // Decides with this list when it is loaded with a VER above versionFloor.
  Verdict Verify(const wchar_t* path, unsigned int versionFloor, HANDLE file = INVALID_HANDLE_VALUE);

  // The loaded VER (0 when not loaded).
  unsigned int Version();
  const std::wstring& Path() const { return path_; }
  SignatureCheck GetSignatureCheck() const { return signatureCheck_; }

 private:
  // Both expect the exclusive lock (or an object no other thread sees).
  bool ParseText(const std::string& text);
  void Clear();

  std::wstring path_;
  SignatureCheck signatureCheck_;
  FileReplacement replaceFile_;
  SRWLOCK lock_ = SRWLOCK_INIT;

  bool loaded_ = false;
  unsigned int version_ = 0;
  std::map<std::string, std::vector<std::string>> sections_;
  bool hasNames_ = false;
  std::vector<std::wstring> nameTexts_;
  std::vector<const wchar_t*> names_;  // null-terminated view of nameTexts_
  bool hasSerials_ = false;
  std::vector<std::wstring> serialTexts_;
  std::vector<const wchar_t*> serials_;
  bool hasRoots_ = false;
  std::vector<CertThumbprint> roots_;
};

// <root of the Windows drive>\Program Files\Common Files\Tarsel\Platform\Core\trusted.js
std::wstring TrustedListPath();

// The process-wide list at TrustedListPath().
TrustedList& GetTrustedList();

// Installs the candidate list file into target when it is valid and newer.
bool UpdateTrustedListFromFile(const wchar_t* candidatePath);
bool UpdateTrustedListFromFile(TrustedList& target, const wchar_t* candidatePath);

// Extracts the member "trusted.js" of a cabinet and installs it when newer.
bool ExtractTrustedListFromCabinet(const wchar_t* cabinetPath);
bool ExtractTrustedListFromCabinet(TrustedList& target, const wchar_t* cabinetPath);
// Reserves a fresh temporary name in folder (which ends in a backslash),
// creating the file as GetTempFileNameW does; the member is extracted next
// to it, under the same name with the extension ".js".
using TempNameReserver = std::function<bool(const std::wstring& folder, std::wstring* reserved)>;
bool ExtractTrustedListFromCabinet(TrustedList& target, const wchar_t* cabinetPath,
                                   const TempNameReserver& reserveName);
