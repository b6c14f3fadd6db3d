#pragma once
// Copies the values of an INI section of the partner configuration into a
// registry key.

#include <windows.h>

#include <string>
#include <vector>

// The values of the section's "key=value" lines, in section order; lines
// without "=" and lines whose key or value is longer than 259 characters are
// left out. 0; 87 empty file path or section name; 24 nothing read; 234 the
// section does not fit the largest buffer (nothing is returned then).
int ReadIniSection(const std::wstring& iniFile, const std::wstring& section, std::vector<std::wstring>& values);

// Writes each value "name;data;type" under HKLM\keyPath (64-bit view): data
// as a REG_DWORD when type is exactly "REG_DWORD" (data decimal, within 32
// bits), else as a REG_SZ. Fields after the third are ignored. A value with
// fewer than three fields, or a REG_DWORD whose data is not such a number, is
// skipped. 0; 87 no values or no key path. Write errors are not reported.
int WriteIniValuesToRegistry(const std::vector<std::wstring>& values, const std::wstring& keyPath);
