#pragma once
// CYxEncryptedFile: a whole file encrypted with the store key. The file
// holds only the cipher of the plain bytes (for texts: their UTF-16LE code
// units, no byte-order mark, no terminator).

#include <windows.h>

#include <string>

#include "store/YXCrypt.h"
#include "store/YxFile.h"

class CYxEncryptedFile {
 public:
  using ByteBuffer = CYxCrypt::ByteBuffer;

  // Imports the wrapped key; when that fails the object is still made, and
  // every read and write fails.
  explicit CYxEncryptedFile(ByteBuffer wrappedKey);
  CYxEncryptedFile(const CYxEncryptedFile&) = delete;
  CYxEncryptedFile& operator=(const CYxEncryptedFile&) = delete;
  virtual ~CYxEncryptedFile();

  // fileResult (optional) receives the result of reading the file
  // (CYxFile::ReadFromFile): 0 when it was read whole, so that a failure
  // with 0 there means the contents did not decrypt.
  // 0; the byte variant's error; 30 when the plain text is empty.
  virtual int ReadFileData(const std::wstring& path, std::wstring& text, int* fileResult = nullptr);
  // 0; 6001 read or decryption failed.
  virtual int ReadFileData(const std::wstring& path, ByteBuffer& plain, DWORD& length, int* fileResult = nullptr);
  // 0; 87 for an empty text; the byte variant's error.
  virtual int WriteFileData(const std::wstring& path, const std::wstring& text);
  // 0; 87 no data; 6000 encryption or write failed (the old file is kept).
  virtual int WriteFileData(const std::wstring& path, const BYTE* plain, DWORD length);

  // Decrypts bytes read elsewhere into text (the plain bytes taken as UTF-16
  // code units). 0; 6001 when they do not decrypt; 30 when the plain text is
  // empty.
  virtual int DecryptText(const BYTE* cipher, DWORD length, std::wstring& text);

  // The result of importing the wrapped key (0 when the key is usable).
  int GetInitResult() const { return initResult_; }

 private:
  CYxCrypt crypt_;
  ByteBuffer wrappedKey_;
  CYxFile file_;
  int initResult_;
};
