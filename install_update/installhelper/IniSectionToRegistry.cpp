#include "IniSectionToRegistry.h"

#include "InstallUpdateConstants.h"
#include "log/Log.h"
#include "config/YXReg.h"
#include "util/ZYRUtils.h"

namespace {

using namespace Zyr::InstallHelper;

// The whole data text as a decimal number of at most 32 bits (blanks around
// it allowed). A sign, other characters or an overflow are refused: a cut or
// wrapped number would land in the machine's settings as if it were meant.
bool ParseDecimalDword(std::wstring text, DWORD& value) {
  TrimString(text);
  if (text.empty()) return false;
  unsigned long long number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + static_cast<unsigned>(c - L'0');
    if (number > 0xFFFFFFFFull) return false;
  }
  value = static_cast<DWORD>(number);
  return true;
}

}  // namespace

int ReadIniSection(const std::wstring& iniFile, const std::wstring& section, std::vector<std::wstring>& values) {
  if (iniFile.empty() || section.empty()) return ERROR_INVALID_PARAMETER;

  // A section that does not fit comes back cut, with the length size - 2;
  // its last line would then be written cut. Read it again, larger.
  std::vector<wchar_t> buffer;
  DWORD read = 0;
  for (DWORD size = kIniSectionBufferChars;; size *= 2) {
    buffer.assign(size, L'\0');
    read = GetPrivateProfileSectionW(section.c_str(), buffer.data(), size, iniFile.c_str());
    if (read + 2 != size) break;
    if (size >= kIniSectionMaxChars) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"INI section %s is too long, nothing is written", section.c_str());
      return ERROR_MORE_DATA;
    }
  }
  if (read == 0) return ERROR_BAD_LENGTH;

  std::vector<std::wstring> found;
  for (const wchar_t* line = buffer.data(); *line != L'\0' && line < buffer.data() + read;) {
    const std::wstring text(line);
    line += text.size() + 1;
    const size_t equals = text.find(L'=');
    if (equals == std::wstring::npos) continue;
    if (equals > kMaxIniTextChars || text.size() - equals - 1 > kMaxIniTextChars) {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"INI line too long, skipped: %s", text.substr(0, equals).c_str());
      continue;
    }
    found.push_back(text.substr(equals + 1));
  }
  values.swap(found);
  return 0;
}

int WriteIniValuesToRegistry(const std::vector<std::wstring>& values, const std::wstring& keyPath) {
  if (values.empty() || keyPath.empty()) return ERROR_INVALID_PARAMETER;

  CYXReg reg;
  for (const std::wstring& value : values) {
    std::vector<std::wstring> fields = SplitAtCharacter(value, kFieldSeparator, false);
    if (!fields.empty() && fields.back().empty()) fields.pop_back();
    // Fields after the third play no part; a value without a type is skipped.
    if (fields.size() < kFieldCount) {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"INI value without name;data;type, skipped: %s",
                fields.empty() ? L"" : fields[0].c_str());
      continue;
    }
    const std::wstring& name = fields[0];
    if (fields[2] == kDwordTypeText) {
      DWORD number = 0;
      if (!ParseDecimalDword(fields[1], number)) {
        ZYR_LOGF1(LOG_LEVEL_WARNING, L"INI value %s is no 32-bit decimal number, skipped", name.c_str());
        continue;
      }
      reg.Write(keyPath, name, number);
    } else {
      reg.Write(keyPath, name, fields[1]);
    }
  }
  return 0;
}
