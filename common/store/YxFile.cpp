#include "store/YxFile.h"

#include <new>
#include <vector>

#include "log/Log.h"
#include "system/UniqueHandle.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring FolderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return L".";
  if (separator == 0 || (separator == 2 && path[1] == L':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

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

int CYxFile::WriteToFile(const std::wstring& path, const BYTE* data, DWORD length) {
  if (path.empty() || data == nullptr || length == 0) return ERROR_INVALID_PARAMETER;

  wchar_t temporary[MAX_PATH] = {};
  if (GetTempFileNameW(FolderOf(path).c_str(), L"zyr", 0, temporary) == 0) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: File not found, error %d.", static_cast<int>(GetLastError()));
    return ERROR_FILE_NOT_FOUND;
  }
  bool replaced = false;
  {
    Halden::UniqueFile file(
        CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: File not found, error %d.", static_cast<int>(GetLastError()));
    } else if (!WriteFile(file.Get(), data, length, &written, nullptr) || written != length ||
               !FlushFileBuffers(file.Get())) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: Write fault, error %d.", static_cast<int>(GetLastError()));
    } else {
      file.Reset();
      // ReplaceFileW keeps the old file's security and works while another
      // process holds it open with delete sharing. It fails when there is
      // no old file (or when it lost it half-way): only then is the
      // temporary file moved into place.
      replaced = ReplaceFileW(path.c_str(), temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                              nullptr) != FALSE;
      if (!replaced && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && IsMissing(GetLastError())) {
        replaced = MoveFileExW(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
      }
      if (!replaced) {
        ZYR_LOGF1(LOG_LEVEL_ERROR, L"Error: Write fault, file not replaced, error %d.",
                  static_cast<int>(GetLastError()));
      }
    }
  }
  if (!replaced) {
    DeleteFileW(temporary);
    return ERROR_WRITE_FAULT;
  }
  return 0;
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
