#pragma once
// CYxFile: whole-file read and write, one call each. No handle outlives an
// operation.
//
// A write never changes the file in place: the new contents go to a
// temporary file in the same folder, which is flushed and then put in the
// file's place with ReplaceFileW (MoveFileExW only when the file does not
// exist yet). A killed process or a failed write leaves the previous file
// whole. Every open shares reading, writing and deleting, so a replace works
// while others hold the file open.

#include <windows.h>

#include <string>

#include "config/YXReg.h"

class CYxFile {
 public:
  using ByteBuffer = CYXReg::ByteBuffer;

  CYxFile() = default;
  CYxFile(const CYxFile&) = delete;
  CYxFile& operator=(const CYxFile&) = delete;
  virtual ~CYxFile();

  virtual bool FileExists(const std::wstring& path);
  // 0; the byte variant's error; 30 for an empty file.
  virtual int ReadFromFile(const std::wstring& path, std::wstring& text);
  // 0 (data holds length bytes, possibly none); 87 empty path; 2 the file
  // (or its folder) does not exist; 8 no memory; 30 any other failure to
  // open or read the whole file (access refused, sharing, read fault).
  virtual int ReadFromFile(const std::wstring& path, ByteBuffer& data, DWORD& length);
  // 0; 87 for an empty text; the byte variant's error.
  virtual int WriteToFile(const std::wstring& path, const std::wstring& text);
  // 0; 87 empty path, no data or zero length; 2 the temporary file cannot be
  // made; 29 write, flush or replace failed (the previous file is unchanged).
  virtual int WriteToFile(const std::wstring& path, const BYTE* data, DWORD length);
};
