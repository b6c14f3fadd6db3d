/*
 * Copies a file's version resource into memory once and answers string queries from that copy.
 * Load has to succeed before GetString finds anything, and an object serves one file for its whole
 * life.
 */
#include "system/FileVersionInfo.h"

#include <cwchar>

#include "system/SystemConstants.h"
#include "system/FormatString.h"

namespace Halden {

bool FileVersionInfo::Load(const wchar_t* fileName) {
  if (loaded_ || fileName == nullptr) return false;
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(fileName, &ignored);
  if (size == 0) return false;
  // The resource is read into a local buffer and swapped in only on success, so a failed Load
  // leaves the object empty and may be repeated.
  std::vector<BYTE> data(size);
  if (!::GetFileVersionInfoW(fileName, 0, size, data.data())) return false;
  data_.swap(data);
  loaded_ = true;
  return true;
}

std::wstring FileVersionInfo::GetString(const wchar_t* valueName) {
  if (!loaded_ || valueName == nullptr) return std::wstring();

  struct Translation {
    WORD language;
    WORD codePage;
  };
  void* block = nullptr;
  UINT blockBytes = 0;
  if (!::VerQueryValueW(data_.data(), kVersionTranslation, &block, &blockBytes) || block == nullptr) {
    return std::wstring();
  }
  const Translation* translations = static_cast<const Translation*>(block);
  // The division rounds down, so an incomplete entry at the end of the list is not read.
  const UINT count = blockBytes / sizeof(Translation);
  for (UINT i = 0; i < count; ++i) {
    const std::wstring query =
        FormatString(kVersionStringFormat, translations[i].language, translations[i].codePage, valueName);
    void* text = nullptr;
    UINT chars = 0;
    if (!::VerQueryValueW(data_.data(), query.c_str(), &text, &chars) || text == nullptr) continue;
    const wchar_t* value = static_cast<const wchar_t*>(text);
    // The reported length can include the terminating null; wcsnlen drops it and stays within the
    // reported characters if there is none.
    return std::wstring(value, wcsnlen(value, chars));
  }
  return std::wstring();
}

}  // namespace Halden
