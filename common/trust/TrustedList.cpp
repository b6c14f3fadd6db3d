// The trusted-publisher list: load, parse, replace. Writes no log records.
#include "trust/TrustedList.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <climits>
#include <cstring>
#include <utility>

#include "system/ScopeExit.h"
#include "trust/SignerChecks.h"
#include "system/UniqueHandle.h"
#include "trust/TrustConstants.h"
#include "zyr_build_config.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Any account that can read the list can also lock it; a check never waits
// longer than this for the lock.
constexpr DWORD kFileLockWaitMs = 5000;
constexpr DWORD kFileLockPollMs = 20;
// Rounds of "open, lock, compare" when other processes replace the list at
// the same time.
constexpr int kReplaceAttempts = 8;
// A list file is a few lines; anything far larger is not one.
constexpr LONGLONG kMaxListFileBytes = 1 << 20;

static_assert(IsThumbprintText(ZYR_LIST_SIGNER_THUMBPRINT),
              "ZYR_LIST_SIGNER_THUMBPRINT must be 40 hexadecimal digits");

bool LockWholeFile(HANDLE file, bool exclusive) {
  const ULONGLONG deadline = GetTickCount64() + kFileLockWaitMs;
  for (;;) {
    OVERLAPPED at = {};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &at)) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline) return false;
    Sleep(kFileLockPollMs);
  }
}

// True when the open file is still the one the path names: a replacement by
// another process swaps a new file in under the path while this handle (and
// its lock) stays on the old one.
bool IsFileAtPath(HANDLE file, const std::wstring& path) {
  Halden::UniqueFile atPath(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0,
                                        nullptr));
  if (!atPath) return false;
  BY_HANDLE_FILE_INFORMATION held = {};
  BY_HANDLE_FILE_INFORMATION current = {};
  if (!GetFileInformationByHandle(file, &held) || !GetFileInformationByHandle(atPath.Get(), &current)) return false;
  return held.dwVolumeSerialNumber == current.dwVolumeSerialNumber && held.nFileIndexHigh == current.nFileIndexHigh &&
         held.nFileIndexLow == current.nFileIndexLow;
}

void UnlockWholeFile(HANDLE file) {
  OVERLAPPED at = {};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &at);
}

bool ReadWholeFile(HANDLE file, std::string* text) {
  LARGE_INTEGER size = {};
  LARGE_INTEGER start = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > kMaxListFileBytes) return false;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  text->assign(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text->empty() && !ReadFile(file, &(*text)[0], static_cast<DWORD>(text->size()), &read, nullptr)) return false;
  text->resize(read);
  return true;
}

std::string Trim(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// Each byte of the file is one character.
std::wstring Widen(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

bool ParseDecimal(const std::string& text, unsigned int* value) {
  if (text.empty()) return false;
  unsigned long long result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<unsigned>(c - '0');
    if (result > UINT_MAX) return false;
  }
  *value = static_cast<unsigned int>(result);
  return true;
}

// False when a pair is not hexadecimal (the file is then invalid). A line of
// odd length or of fewer than 20 bytes stays an entry that never matches.
bool ParseThumbprint(const std::string& line, CertThumbprint* thumbprint) {
  *thumbprint = CertThumbprint();
  std::vector<BYTE> bytes;
  for (size_t i = 0; i + 1 < line.size(); i += 2) {
    const int high = HexDigitValue(line[i]);
    const int low = HexDigitValue(line[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  if (line.size() % 2 != 0 || bytes.size() < thumbprint->sha1.size()) return true;
  std::memcpy(thumbprint->sha1.data(), bytes.data(), thumbprint->sha1.size());
  thumbprint->complete = true;
  return true;
}

void FillTextList(const std::vector<std::string>& lines, std::vector<std::wstring>* texts,
                  std::vector<const wchar_t*>* view) {
  for (const std::string& line : lines) texts->push_back(Widen(line));
  for (const std::wstring& text : *texts) view->push_back(text.c_str());
  view->push_back(nullptr);
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

bool VerifyListSignature(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return false;
  DWORD encoding = 0;
  DWORD contentType = 0;
  DWORD formatType = 0;
  Halden::UniqueCertStore store;
  Halden::UniqueCryptMsg message;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, store.Put(),
                        message.Put(), nullptr)) {
    return false;
  }
  DWORD signerCount = 0;
  DWORD size = sizeof(signerCount);
  if (!CryptMsgGetParam(message.Get(), CMSG_SIGNER_COUNT_PARAM, 0, &signerCount, &size) || signerCount != 1) {
    return false;
  }
  size = 0;
  if (!CryptMsgGetParam(message.Get(), CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) return false;
  std::vector<BYTE> signerData(size);
  if (!CryptMsgGetParam(message.Get(), CMSG_SIGNER_INFO_PARAM, 0, signerData.data(), &size)) return false;
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(signerData.data());
  CERT_INFO wanted = {};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  Halden::UniqueCertContext cert(
      CertFindCertificateInStore(store.Get(), encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
  if (!cert) return false;

  BYTE expected[20] = {};
  ThumbprintFromText(ZYR_LIST_SIGNER_THUMBPRINT, expected);
  BYTE sha1[20] = {};
  size = sizeof(sha1);
  if (!CertGetCertificateContextProperty(cert.Get(), CERT_SHA1_HASH_PROP_ID, sha1, &size) || size != sizeof(sha1) ||
      std::memcmp(sha1, expected, sizeof(sha1)) != 0) {
    return false;
  }

  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = path;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwProvFlags = Zyr::kFileVerifyProvFlags;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == 0;
}

BOOL ReplaceListFile(const wchar_t* listPath, const wchar_t* copyPath) {
  return ReplaceFileW(listPath, copyPath, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
}

TrustedList::TrustedList(std::wstring path, SignatureCheck signatureCheck, FileReplacement replaceFile)
    : path_(std::move(path)),
      signatureCheck_(signatureCheck != nullptr ? signatureCheck : &VerifyListSignature),
      replaceFile_(replaceFile != nullptr ? replaceFile : &ReplaceListFile) {}

bool TrustedList::Load() {
  if (loaded_) return true;
  if (GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  Halden::UniqueFile file(CreateFileW(path_.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  // The file lock is taken before the signature check, so the text read is
  // the text that was checked.
  if (!LockWholeFile(file.Get(), false)) return false;
  auto unlock = Halden::MakeScopeExit([&file] { UnlockWholeFile(file.Get()); });
  if (!signatureCheck_(path_.c_str())) return false;
  std::string text;
  if (!ReadWholeFile(file.Get(), &text)) return false;
  Clear();
  if (!ParseText(text) || !Parse()) {
    Clear();
    return false;
  }
  loaded_ = true;
  return true;
}

bool TrustedList::LoadLocked() {
  AcquireSRWLockExclusive(&lock_);
  auto release = Halden::MakeScopeExit([this] { ReleaseSRWLockExclusive(&lock_); });
  return Load();
}

bool TrustedList::IsLoaded() {
  AcquireSRWLockShared(&lock_);
  const bool loaded = loaded_;
  ReleaseSRWLockShared(&lock_);
  return loaded;
}

unsigned int TrustedList::Version() {
  AcquireSRWLockShared(&lock_);
  const unsigned int version = loaded_ ? version_ : 0;
  ReleaseSRWLockShared(&lock_);
  return version;
}

bool TrustedList::Reload() {
  AcquireSRWLockExclusive(&lock_);
  auto release = Halden::MakeScopeExit([this] { ReleaseSRWLockExclusive(&lock_); });
  Clear();
  return Load();
}

void TrustedList::Clear() {
  loaded_ = false;
  version_ = 0;
  sections_.clear();
  hasNames_ = false;
  nameTexts_.clear();
  names_.clear();
  hasSerials_ = false;
  serialTexts_.clear();
  serials_.clear();
  hasRoots_ = false;
  roots_.clear();
}

bool TrustedList::ParseText(const std::string& text) {
  std::vector<std::string>* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || StartsWith(line, "/*") || StartsWith(line, "//") || StartsWith(line, "*/")) continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      if (name.empty()) return false;
      current = &sections_[name];
      continue;
    }
    if (current != nullptr) current->push_back(line);
  }
  return true;
}

bool TrustedList::Parse() {
  const auto version = sections_.find(Zyr::kTrustedListSectionVersion);
  if (version == sections_.end() || version->second.size() != 1) return false;
  if (!ParseDecimal(version->second.front(), &version_)) return false;

  const auto names = sections_.find(Zyr::kTrustedListSectionNames);
  hasNames_ = names != sections_.end();
  if (hasNames_) FillTextList(names->second, &nameTexts_, &names_);

  const auto serials = sections_.find(Zyr::kTrustedListSectionSerials);
  hasSerials_ = serials != sections_.end();
  if (hasSerials_) FillTextList(serials->second, &serialTexts_, &serials_);

  const auto roots = sections_.find(Zyr::kTrustedListSectionRoots);
  hasRoots_ = roots != sections_.end();
  if (hasRoots_) {
    for (const std::string& line : roots->second) {
      CertThumbprint thumbprint;
      if (!ParseThumbprint(line, &thumbprint)) return false;
      roots_.push_back(thumbprint);
    }
  }
  return true;
}

TrustedList::Verdict TrustedList::Verify(const wchar_t* path, unsigned int versionFloor, HANDLE file) {
  AcquireSRWLockShared(&lock_);
  auto release = Halden::MakeScopeExit([this] { ReleaseSRWLockShared(&lock_); });
  if (!loaded_ || version_ <= versionFloor) return Verdict::kNotInForce;
  const bool accepted = VerifySigners(path, hasNames_ ? names_.data() : nullptr,
                                      hasRoots_ ? roots_.data() : nullptr, roots_.size(),
                                      hasSerials_ ? serials_.data() : nullptr, file);
  return accepted ? Verdict::kAccepted : Verdict::kRejected;
}

bool TrustedList::Replace(const wchar_t* candidatePath, unsigned int versionFloor) {
  if (candidatePath == nullptr || *candidatePath == L'\0') return false;
  AcquireSRWLockExclusive(&lock_);
  auto release = Halden::MakeScopeExit([this] { ReleaseSRWLockExclusive(&lock_); });

  const std::wstring folder = FolderOf(path_);
  if (folder.empty() || folder.size() >= MAX_PATH) return false;
  const int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) return false;

  // A copy under a name of this replacement's own: processes replacing at the
  // same time must not copy over each other's candidate. The reserved ".tmp"
  // name keeps the ".js" name unique until the copy is gone; ".js" lets the
  // copy's own signature be read.
  wchar_t reserved[MAX_PATH] = {};
  if (GetTempFileNameW(folder.c_str(), Zyr::kTrustedListTempPrefix, 0, reserved) == 0) return false;
  auto dropReserved = Halden::MakeScopeExit([&reserved] { DeleteFileW(reserved); });
  std::wstring copy = reserved;
  copy.replace(copy.find_last_of(L'.'), std::wstring::npos, L".js");
  if (!CopyFileW(candidatePath, copy.c_str(), FALSE)) return false;
  auto dropCopy = Halden::MakeScopeExit([&copy] {
    SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(copy.c_str());
  });
  // A read-only attribute carried over would make the installed list
  // impossible to replace later.
  SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);

  // What gets installed is the copy, so the copy is what is judged.
  TrustedList incoming(copy, signatureCheck_);
  if (!incoming.LoadLocked()) return false;
  const unsigned int candidateVersion = incoming.Version();
  if (candidateVersion <= versionFloor) return false;

  bool replaced = false;
  DWORD failure = 0;
  for (int attempt = 0; attempt < kReplaceAttempts && !replaced; ++attempt) {
    // Every handle on the list file allows delete sharing, this one too, so
    // that the file can be replaced while it is open.
    Halden::UniqueFile current(
        CreateFileW(path_.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!current) {
      if (MoveFileW(copy.c_str(), path_.c_str())) {
        replaced = true;
        break;
      }
      failure = GetLastError();
      // Another process installed a list in the meantime: compare with it.
      if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) continue;
      break;
    }
    if (!LockWholeFile(current.Get(), true)) return false;
    auto unlock = Halden::MakeScopeExit([&current] { UnlockWholeFile(current.Get()); });
    // Replaced by another process while this one waited for the lock: the
    // version to compare with is the new file's.
    if (!IsFileAtPath(current.Get(), path_)) {
      failure = ERROR_ALREADY_EXISTS;
      continue;
    }
    // The version on disk decides, not this process's copy: another process
    // may have installed a newer list since this one was loaded.
    std::string installedText;
    TrustedList installed(path_, signatureCheck_);
    if (ReadWholeFile(current.Get(), &installedText) && installed.ParseText(installedText) && installed.Parse() &&
        installed.version_ >= candidateVersion) {
      return false;
    }
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(path_.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    replaced = replaceFile_(path_.c_str(), copy.c_str()) != FALSE;
    // A replace that failed while another process replaced the list at the
    // same time is tried again against the file now on disk: a restart-time
    // move scheduled here could later put this older list over the newer one.
    if (!replaced) failure = GetLastError();
  }

  if (!replaced) {
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) return false;
    // Completed at the next restart. The list file exists on this path, so
    // the delayed move must be allowed to replace it.
    if (MoveFileExW(copy.c_str(), path_.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
      dropCopy.Dismiss();
    }
    return false;
  }
  dropCopy.Dismiss();
  GlobalAddAtomW(Zyr::kTrustedListAtomName);
  Clear();
  return Load();
}

std::wstring TrustedListPath() {
  wchar_t root[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(root, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  if (!PathStripToRootW(root)) return std::wstring();
  std::wstring path = root;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + Zyr::kTrustedListRelativePath;
}

TrustedList& GetTrustedList() {
  static TrustedList list(TrustedListPath());
  return list;
}

bool UpdateTrustedListFromFile(TrustedList& target, const wchar_t* candidatePath) {
  if (candidatePath == nullptr || *candidatePath == L'\0') return false;
  TrustedList candidate(candidatePath, target.GetSignatureCheck());
  if (!candidate.LoadLocked()) return false;
  const unsigned int candidateVersion = candidate.Version();
  if (target.IsLoaded() && target.Version() >= candidateVersion) return false;
  if (candidateVersion <= Zyr::kTrustedListVersionFloor) return false;
  return target.Replace(candidatePath, Zyr::kTrustedListVersionFloor);
}

bool UpdateTrustedListFromFile(const wchar_t* candidatePath) {
  return UpdateTrustedListFromFile(GetTrustedList(), candidatePath);
}
