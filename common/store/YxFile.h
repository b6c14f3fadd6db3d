#pragma once
// CYxFile: whole-file read and write, one call each. No handle outlives an
// operation.
//
// A write never changes the file in place: the new contents go to a
// temporary file beside it, which is flushed and then put in the file's place
// with ReplaceFileW, which keeps the replaced file under the backup name (the
// file's name and ".bak") until the new one is in place; that backup is
// removed afterwards. MoveFileExW is used only when the file does not exist
// yet, and then a backup found there is left alone. A killed process or a
// failed write leaves the previous contents whole: at the path, or at the
// backup name when the process died inside the replace (RestoreBackup puts it
// back). Every open shares reading, writing and deleting, so a replace works
// while others hold the file open. Writers of one path are serialised by the
// caller (the store mutex).
//
// The folder may let every account add files, and the writer may run as
// SYSTEM: the temporary file is "<file>.<32 random hex digits>.new", made
// only when that name is free (never through a link planted there), and a
// name that is taken is left alone for another.

#include <windows.h>

#include <string>

#include "config/YXReg.h"
#include "system/UniqueHandle.h"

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
  // 0; 87 empty path, no data or zero length; 2 no temporary file could be
  // made; 29 write, flush or replace failed (the previous file is unchanged).
  virtual int WriteToFile(const std::wstring& path, const BYTE* data, DWORD length);

  // Puts the backup in the file's place: the file is missing, or (overEmpty)
  // an empty placeholder stands there. 0; else the Win32 error.
  virtual int RestoreBackup(const std::wstring& path, bool overEmpty);
  // Removes the temporary files that saves of the path by dead processes
  // left behind; the number removed.
  virtual int RemoveLeftoverTemporaries(const std::wstring& path);

  static std::wstring BackupPathOf(const std::wstring& path);

 protected:
  // The middle part of a temporary file's name: 32 hex digits from the
  // system's cryptographic random source. False when it has none to give.
  virtual bool NewTemporaryName(std::wstring& name);

 private:
  // Makes a temporary file for a write of path that is this writer's alone;
  // 0, else the error of the last try.
  int createTemporary(const std::wstring& path, std::wstring& temporary, Halden::UniqueFile& file);
};
