#pragma once
// Halden::CObfuscatedIniReader: an INI reader with scrambled values. A
// scrambled value of key K is a pair of entries written as private-profile
// structs (hex digits and a one-byte checksum): "_K" holds a 36-byte header
// (magic "VQRG", version 1, payload length, type 1 text or 4 integer, the
// value 1, MD5 of the scrambled payload) and "K" the scrambled payload.
// Loading opens such pairs in memory. A strict reader answers lookups only
// with values that came from valid pairs, so a value edited in the clear has
// no effect. The scrambling only obscures: anyone can forge a pair, so what
// such a file may contain is guarded by its folder's access list.
//
//   Halden::CObfuscatedIniReader reader(true);
//   int value = 0;
//   if (reader.Load(path) && reader.GetInt(L"Config", L"MaxEntries", &value)) { ... }

#include <unordered_map>

#include "ini/BaseIniReader.h"

namespace Halden {

class CObfuscatedIniReader : public CBaseIniReader {
 public:
  explicit CObfuscatedIniReader(bool strict);
  ~CObfuscatedIniReader() override;

  bool Load(const wchar_t* path) override;
  bool GetIntByKey(const wchar_t* compositeKey, int* value) override;
  bool GetStringByKey(const wchar_t* compositeKey, std::wstring* value) override;
  bool GetSection(const wchar_t* section, SectionValues* values) override;
  // Scrambled: write "_key" (header), then "key" (payload) into the kept
  // file; the two writes are not atomic. False when no path is kept, when
  // sealing fails (an empty text cannot be sealed) or a write fails.
  bool WriteInt(const wchar_t* section, const wchar_t* key, int value) override;
  bool WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* text) override;
  bool AddValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                bool overwrite) override;

 private:
  struct Entry {
    std::wstring value;
    bool scrambled = false;
    DWORD type = 1;
  };
  using Section = std::unordered_map<std::wstring, Entry>;

  Entry* Find(const std::wstring& compositeKey);
  void OpenPair(const std::wstring& compositeKey, const std::wstring& headerText);
  bool WritePair(const wchar_t* section, const wchar_t* key, const void* payload, DWORD length, DWORD type);

  std::unordered_map<std::wstring, Section> sections_;
  std::unordered_map<std::wstring, std::wstring> headers_;  // "section.key" -> header text
  bool strict_;
};

}  // namespace Halden
