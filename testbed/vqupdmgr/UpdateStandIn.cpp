#include "UpdateStandIn.h"

#include <vector>

namespace UpdateStandIn {
namespace {

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes, nullptr, nullptr);
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(chars > 0 ? chars : 0, L'\0');
  if (chars > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], chars);
  return out;
}

// Leaves no raw tab or line break inside a field, so those characters can only be separators in
// the record.
std::wstring Escape(const std::wstring& text) {
  std::wstring out;
  for (const wchar_t c : text) {
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\t': out += L"\\t"; break;
      case L'\n': out += L"\\n"; break;
      case L'\r': out += L"\\r"; break;
      default: out += c;
    }
  }
  return out;
}

LONG QueryValue(const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
  HKEY key = nullptr;
  // The 64-bit view is named so that 32-bit and 64-bit processes read the same key.
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS) return status;
  DWORD bytes = 0;
  // The first query yields only type and size, the second the data; the buffer is then cut to the
  // size actually read.
  status = RegQueryValueExW(key, name, nullptr, type, nullptr, &bytes);
  if (status == ERROR_SUCCESS) {
    data->assign(bytes, 0);
    status = RegQueryValueExW(key, name, nullptr, type, data->data(), &bytes);
    data->resize(bytes);
  }
  RegCloseKey(key);
  return status;
}

}  // namespace

DWORD ReadNumber(const wchar_t* name, DWORD fallback) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (QueryValue(name, &type, &data) != ERROR_SUCCESS || type != REG_DWORD || data.size() != sizeof(DWORD)) {
    return fallback;
  }
  return *reinterpret_cast<const DWORD*>(data.data());
}

std::wstring ReadText(const wchar_t* name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (QueryValue(name, &type, &data) != ERROR_SUCCESS || type != REG_SZ) return std::wstring();
  // REG_SZ data may be stored with or without its terminating null, so the length comes from the
  // byte count and trailing nulls are dropped.
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

void Record(std::initializer_list<std::wstring> fields) {
  const std::wstring path = ReadText(kValueRecord);
  if (path.empty()) return;
  std::wstring line;
  for (const std::wstring& field : fields) {
    // Callers put a non-empty record name first: a tab is added only once the line has text.
    if (!line.empty()) line += L'\t';
    line += Escape(field);
  }
  const std::string bytes = ToUtf8(line + L"\n");
  // Several processes append to one record: one write per line.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A record that cannot be opened loses the line silently; the caller still gives its configured
  // answer.
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Expects the line without its line feed; an empty line yields one empty field.
std::vector<std::wstring> ParseRecordLine(const std::string& utf8Line) {
  const std::wstring line = FromUtf8(utf8Line);
  std::vector<std::wstring> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (c == L'\t') {
      fields.emplace_back();
    } else if (c == L'\\' && i + 1 < line.size()) {
      // Taking both characters at once keeps escapes apart: two backslashes and a "t" give a
      // backslash and a "t", not a tab.
      const wchar_t next = line[++i];
      fields.back() += next == L't' ? L'\t' : next == L'n' ? L'\n' : next == L'r' ? L'\r' : next;
    } else if (c != L'\r') {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace UpdateStandIn
