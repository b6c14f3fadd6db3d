#pragma once
// Halden::CBaseIniReader: reads a whole INI file into memory and answers
// lookups by section and key. Lines are narrow text in the thread's ANSI code
// page; a key line splits at its first "=", the first occurrence of a key in
// a section wins, and white space around sections, keys and values is
// trimmed. Lookups are case-sensitive. Lookups by composite key take
// "section.key" and split it at the first ".".
//
// The tables and the lookups belong to the derived reader
// (CObfuscatedIniReader); this class holds the file path and the parser.

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>

namespace Halden {

class CBaseIniReader {
 public:
  using SectionValues = std::map<std::wstring, std::wstring>;

  CBaseIniReader() = default;
  CBaseIniReader(const CBaseIniReader&) = delete;
  CBaseIniReader& operator=(const CBaseIniReader&) = delete;
  virtual ~CBaseIniReader();

  // Reads the file line by line (a line longer than the line buffer is
  // handled as several lines). False for an empty path or a file that
  // cannot be opened; the path is kept for writes unless the error was
  // something other than "not found".
  virtual bool Load(const wchar_t* path);
  virtual bool GetInt(const wchar_t* section, const wchar_t* key, int* value);
  virtual bool GetString(const wchar_t* section, const wchar_t* key, std::wstring* value);
  // The text of the value as a decimal number (leading blanks and a sign
  // allowed; no digits give 0).
  virtual bool GetIntByKey(const wchar_t* compositeKey, int* value) = 0;
  virtual bool GetStringByKey(const wchar_t* compositeKey, std::wstring* value) = 0;
  // Every entry of the section; false when the section does not exist.
  virtual bool GetSection(const wchar_t* section, SectionValues* values) = 0;
  // In the clear: WritePrivateProfileStringW into the kept file, and into the
  // table (replacing an earlier value). False when no path is kept.
  virtual bool WriteInt(const wchar_t* section, const wchar_t* key, int value);
  virtual bool WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* text);
  // False, changing nothing, when the section holds the key and overwrite
  // is not set.
  virtual bool AddValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                        bool overwrite) = 0;
  virtual void ParseLine(const char* line);

  const std::wstring& GetPath() const { return path_; }
  size_t GetValueCount() const { return valueCount_; }
  size_t GetSectionCount() const { return sectionCount_; }

 protected:
  std::wstring path_;
  std::wstring currentSection_;
  size_t valueCount_ = 0;
  size_t sectionCount_ = 0;
};

}  // namespace Halden
