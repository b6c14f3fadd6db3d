#include "store/YxFile.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <ntsecapi.h>
#include <vector>

#include "log/Log.h"
#include "store/StoreConstants.h"
#include "system/FileHelpers.h"
#include "system/LastError.h"
#include "system/UniqueHandle.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kTemporaryNameBytes = 16;
constexpr int kTemporaryNameTries = 16;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring TemporaryPathOf(const std::wstring& path, const std::wstring& name) {
  return path + L"." + name + Zyr::kTemporarySuffix;
}

// A name no other save uses, for a replaced file on its way out.
std::wstring RetiredPathOf(const std::wstring& path) {
  static std::atomic<unsigned> count{0};
  return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++count) +
         Zyr::kRetiredSuffix;
}

}  // namespace

CYxFile::~CYxFile() = default;

bool CYxFile::FileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int CYxFile::ReadFromFile(const std::wstring& path, ByteBuffer& data, DWORD& length) {
  if (path.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid parameters.");
    return ERROR_INVALID_PARAMETER;
  }
  Halden::UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Error: File not found.");
      return ERROR_FILE_NOT_FOUND;
    }
    // The file is there but cannot be opened: that is not a missing file.
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: File not opened, error %d.", static_cast<int>(error));
    return ERROR_READ_FAULT;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart > MAXDWORD) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error: File size not obtained.");
    return ERROR_READ_FAULT;
  }
  ByteBuffer buffer;
  try {
    buffer = std::make_shared<std::vector<BYTE>>(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error: not enough memory.");
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  DWORD read = 0;
  if (!buffer->empty() &&
      (!ReadFile(file.Get(), buffer->data(), static_cast<DWORD>(buffer->size()), &read, nullptr) ||
       read != buffer->size())) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error: Read fault.");
    return ERROR_READ_FAULT;
  }
  data = std::move(buffer);
  length = read;
  return 0;
}

int CYxFile::ReadFromFile(const std::wstring& path, std::wstring& text) {
  ByteBuffer data;
  DWORD length = 0;
  const int result = ReadFromFile(path, data, length);
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Read file data error.");
    return result;
  }
  if (length < sizeof(wchar_t)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Variables not initialized.");
    return ERROR_READ_FAULT;
  }
  text.assign(reinterpret_cast<const wchar_t*>(data->data()), length / sizeof(wchar_t));
  return 0;
}

std::wstring CYxFile::BackupPathOf(const std::wstring& path) { return path + Zyr::kBackupSuffix; }

bool CYxFile::NewTemporaryName(std::wstring& name) {
  BYTE random[kTemporaryNameBytes];
  if (!RtlGenRandom(random, sizeof(random))) return false;
  static const wchar_t kDigits[] = L"0123456789abcdef";
  name.clear();
  for (BYTE value : random) {
    name.push_back(kDigits[value >> 4]);
    name.push_back(kDigits[value & 0x0F]);
  }
  return true;
}

int CYxFile::createTemporary(const std::wstring& path, std::wstring& temporary, Halden::UniqueFile& file) {
  int error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::wstring name;
    if (!NewTemporaryName(name)) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Error: No random name for the temporary file.");
      return ERROR_INTERNAL_ERROR;
    }
    const std::wstring candidate = TemporaryPathOf(path, name);
    // Made only where no name stands yet: a file, link or reparse point
    // that someone put there is neither opened nor written through.
    Halden::UniqueFile created(CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!created) {
      error = Halden::LastErrorOr(ERROR_INTERNAL_ERROR);
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) continue;
      return error;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileInformationByHandle(created.Get(), &information) && information.nNumberOfLinks == 1 &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      temporary = candidate;
      file = std::move(created);
      return 0;
    }
    // Another name was linked to it as soon as it was made: others could
    // reach what is written into it.
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error: Temporary file not private, another name is taken.");
    Halden::DeleteOnClose(created.Get());
    error = ERROR_FILE_EXISTS;
  }
  return error;
}

int CYxFile::WriteToFile(const std::wstring& path, const BYTE* data, DWORD length) {
  if (path.empty() || data == nullptr || length == 0) return ERROR_INVALID_PARAMETER;

  std::wstring temporary;
  const std::wstring backup = BackupPathOf(path);
  {
    Halden::UniqueFile file;
    const int created = createTemporary(path, temporary, file);
    if (created != 0) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: File not found, error %d.", created);
      return ERROR_FILE_NOT_FOUND;
    }
    DWORD written = 0;
    if (!WriteFile(file.Get(), data, length, &written, nullptr) || written != length ||
        !FlushFileBuffers(file.Get())) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: Write fault, error %d.", static_cast<int>(GetLastError()));
      Halden::DeleteOnClose(file.Get());
      return ERROR_WRITE_FAULT;
    }
  }
  bool replaced = false;
  const bool existed = Exists(path);
  DWORD error = ERROR_SUCCESS;
  if (existed) {
    // ReplaceFileW keeps the old file's security and works while another
    // process holds it open with delete sharing; the old file stays whole
    // under the backup name until the new one is in place.
    replaced = ReplaceFileW(path.c_str(), temporary.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr) != FALSE;
    error = replaced ? ERROR_SUCCESS : GetLastError();
    // Failed half-way, with the old file moved aside: put it back.
    if (!replaced && !Exists(path) && Exists(backup)) MoveFileExW(backup.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
  } else {
    replaced = MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    error = replaced ? ERROR_SUCCESS : GetLastError();
  }
  if (!replaced) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: Write fault, file not replaced, error %d.", static_cast<int>(error));
    DeleteFileW(temporary.c_str());
    return ERROR_WRITE_FAULT;
  }
  // A backup that this write did not make (the file was missing) may be the
  // last whole copy of it, which its reader could not read just now: it stays.
  if (!existed) return 0;
  // The replaced file may still be open elsewhere (the service holds the
  // store open while it runs). Deleted under the backup name, it would keep
  // that name taken until the last handle closes and fail every later save:
  // it leaves under a name of its own first.
  const std::wstring retired = RetiredPathOf(path);
  DeleteFileW(MoveFileExW(backup.c_str(), retired.c_str(), 0) ? retired.c_str() : backup.c_str());
  return 0;
}

int CYxFile::RestoreBackup(const std::wstring& path, bool overEmpty) {
  const std::wstring backup = BackupPathOf(path);
  // An empty placeholder may be held open by others (with delete sharing):
  // only a replace can take its place then.
  const BOOL restored =
      overEmpty ? ReplaceFileW(path.c_str(), backup.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                : MoveFileExW(backup.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!restored) {
    const int error = Halden::LastErrorOr(ERROR_INTERNAL_ERROR);
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: Backup not restored, error %d.", error);
    return error;
  }
  return 0;
}

int CYxFile::RemoveLeftoverTemporaries(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  const std::wstring folder = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
  const std::wstring name = path.substr(folder.size());
  // "<name>.<hex digits>.new" of a save (of earlier versions too, which
  // named it after the process id), "<name>.<process>.<count>.del" of a
  // replaced file that a save did not live to delete.
  struct Kind {
    const wchar_t* suffix;
    const wchar_t* characters;
    size_t dots;
  };
  int removed = 0;
  for (const Kind& kind : {Kind{Zyr::kTemporarySuffix, L"0123456789abcdefABCDEF", 0},
                           Kind{Zyr::kRetiredSuffix, L"0123456789.", 1}}) {
    const std::wstring suffix = kind.suffix;
    WIN32_FIND_DATAW found;
    Halden::UniqueFindHandle find(FindFirstFileW((path + L".*" + suffix).c_str(), &found));
    if (!find) continue;
    do {
      // The wildcard also matches short names: the form is checked whole.
      const std::wstring candidate = found.cFileName;
      if (candidate.size() <= name.size() + 1 + suffix.size() || candidate.compare(0, name.size(), name) != 0 ||
          candidate[name.size()] != L'.' ||
          candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      const std::wstring middle = candidate.substr(name.size() + 1, candidate.size() - name.size() - 1 - suffix.size());
      if (middle.find_first_not_of(kind.characters) != std::wstring::npos ||
          static_cast<size_t>(std::count(middle.begin(), middle.end(), L'.')) != kind.dots || middle.front() == L'.' ||
          middle.back() == L'.') {
        continue;
      }
      // A live writer holds its file open without sharing: it stays.
      if (DeleteFileW((folder + candidate).c_str())) ++removed;
    } while (FindNextFileW(find.Get(), &found));
  }
  return removed;
}

int CYxFile::WriteToFile(const std::wstring& path, const std::wstring& text) {
  if (text.empty() || text.size() > MAXDWORD / sizeof(wchar_t)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid parameters.");
    return ERROR_INVALID_PARAMETER;
  }
  const int result = WriteToFile(path, reinterpret_cast<const BYTE*>(text.data()),
                                 static_cast<DWORD>(text.size() * sizeof(wchar_t)));
  if (result != 0) ZYR_LOG(LOG_LEVEL_ERROR, L"Write File Data Error.");
  return result;
}
