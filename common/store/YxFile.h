#pragma once
// CYxFile: whole-file read and write, one call each. No handle outlives an
// operation.
//
// A write never changes the file in place: the new contents go to a
// temporary file beside it (named after the file and the writing process),
// which is flushed and then put in the file's place with ReplaceFileW, which
// keeps the replaced file under the backup name (the file's name and ".bak")
// until the new one is in place; the backup is removed afterwards. MoveFileExW
// is used only when the file does not exist yet. A killed process or a failed
// write leaves the previous contents whole: at the path, or at the backup
// name when the process died inside the replace (RestoreBackup puts it back).
// Every open shares reading, writing and deleting, so a replace works while
// others hold the file open. Writers of one path are serialised by the
// caller (the store mutex).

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

  // Puts the backup in the file's place: the file is missing, or (overEmpty)
  // an empty placeholder stands there. 0; else the Win32 error.
  virtual int RestoreBackup(const std::wstring& path, bool overEmpty);
  // Removes the temporary files that saves of the path by dead processes
  // left behind; the number removed.
  virtual int RemoveLeftoverTemporaries(const std::wstring& path);

  static std::wstring BackupPathOf(const std::wstring& path);
};
