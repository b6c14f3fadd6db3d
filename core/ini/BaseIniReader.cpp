#include "ini/BaseIniReader.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "ini/IniConstants.h"

namespace Halden {

namespace {

constexpr wchar_t kWhiteSpace[] = L" \t\r\n\v\f";

std::wstring Trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

CBaseIniReader::~CBaseIniReader() = default;

bool CBaseIniReader::Load(const wchar_t* path) {
  currentSection_.clear();
  valueCount_ = 0;
  sectionCount_ = 0;
  if (path == nullptr || *path == L'\0') return false;
  path_ = path;

  FILE* opened = _wfopen(path, L"rb");
  if (opened == nullptr) {
    if (errno != ENOENT) path_.clear();
    return false;
  }
  std::unique_ptr<FILE, FileCloser> file(opened);
  std::vector<char> line(kIniLineBufferBytes);
  while (fgets(line.data(), static_cast<int>(line.size()), file.get()) != nullptr) {
    ParseLine(line.data());
  }
  return true;
}

bool CBaseIniReader::GetInt(const wchar_t* section, const wchar_t* key, int* value) {
  if (section == nullptr || key == nullptr) return false;
  return GetIntByKey((std::wstring(section) + L"." + key).c_str(), value);
}

bool CBaseIniReader::GetString(const wchar_t* section, const wchar_t* key, std::wstring* value) {
  if (section == nullptr || key == nullptr) return false;
  return GetStringByKey((std::wstring(section) + L"." + key).c_str(), value);
}

bool CBaseIniReader::WriteInt(const wchar_t* section, const wchar_t* key, int value) {
  return CBaseIniReader::WriteString(section, key, std::to_wstring(value).c_str());
}

bool CBaseIniReader::WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* text) {
  if (path_.empty() || section == nullptr || key == nullptr || text == nullptr) return false;
  if (!WritePrivateProfileStringW(section, key, text, path_.c_str())) return false;
  AddValue(section, key, text, true);
  return true;
}

void CBaseIniReader::ParseLine(const char* line) {
  if (line == nullptr || *line == '\0') return;
  const int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, line, -1, nullptr, 0);
  if (chars <= 0) return;
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, line, -1, &wide[0], chars) != chars) return;
  wide.resize(static_cast<size_t>(chars) - 1);

  const std::wstring text = Trim(wide);
  if (text.empty() || text[0] == L';') return;
  if (text.front() == L'[' && text.back() == L']' && text.size() >= 2) {
    const std::wstring section = Trim(text.substr(1, text.size() - 2));
    if (!section.empty()) {
      currentSection_ = section;
      ++sectionCount_;
    }
    return;
  }
  const size_t equals = text.find(L'=');
  if (equals == std::wstring::npos) return;
  AddValue(currentSection_, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)), false);
}

}  // namespace Halden
