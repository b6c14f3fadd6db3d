// langmapwriter <map.xml> <langmap.dat>: seals an XML language map into the
// file that the language selection library reads.

#include <windows.h>

#include <stdio.h>
#include <vector>

#include "LangMapFile.h"
#include "system/LibraryLoading.h"
#include "system/UniqueHandle.h"

namespace {

bool ReadAll(const wchar_t* path, std::vector<BYTE>* bytes) {
  Halden::UniqueFile file(
      ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size = {};
  // Empty files and those above 64 MiB (67,108,864 bytes) are refused. The limit also keeps the
  // size within the DWORD that ReadFile takes.
  if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > 64 * 1024 * 1024) return false;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // ReadFile can succeed with fewer bytes than requested, so the count is compared too.
  return ::ReadFile(file.Get(), bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) &&
         read == bytes->size();
}

// Replaces any existing file at the path, and reports success only when every byte was accepted.
bool WriteAll(const wchar_t* path, const std::vector<BYTE>& bytes) {
  Halden::UniqueFile file(
      ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Halden::RestrictDllSearchPath();
  // The program name counts as an argument, so 3 means exactly two paths.
  if (argc != 3) {
    fwprintf(stderr, L"usage: langmapwriter <map.xml> <langmap.dat>\n");
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<BYTE> xml;
  if (!ReadAll(argv[1], &xml)) {
    fwprintf(stderr, L"cannot read %ls\n", argv[1]);
    return ERROR_READ_FAULT;
  }
  std::vector<BYTE> file;
  // Sealing runs first and a failure skips WriteAll, so an existing output file is not truncated
  // for a map that cannot be sealed. Either failure gives the same message and exit code.
  if (!Locpick::SealLangMapFile(xml.data(), xml.size(), &file) || !WriteAll(argv[2], file)) {
    fwprintf(stderr, L"cannot write %ls\n", argv[2]);
    return ERROR_WRITE_FAULT;
  }
  return 0;
}
