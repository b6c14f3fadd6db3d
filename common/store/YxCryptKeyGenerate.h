#pragma once
// CYxCryptKeyGenerate: makes a new store key and its wrap by the container's
// key-exchange pair, and opens the container to every account for
// unwrapping.
//
// CreateDatabaseKey: makes a new store key and keeps its wrap in the CORE
// value DataStore. A file encrypted under an earlier store key no longer
// decrypts afterwards.

#include <windows.h>

#include "store/YXCrypt.h"

class CYxCryptKeyGenerate : public CYxCrypt {
 public:
  CYxCryptKeyGenerate() = default;
  ~CYxCryptKeyGenerate() override;

  // 0 with the 140-byte wrap; else the error of the first failing step.
  virtual int GenerateKey(ByteBuffer& wrappedKey, DWORD& length);

 protected:
  // A new exportable AES-256 store key. The container's exchange pair is
  // made only when it has none (or one whose wrap has another length): an
  // existing pair is kept, so the wrap already stored stays usable until the
  // new one has been written.
  virtual int createCryptUserKeys();
  virtual int exportKeyBlob(ByteBuffer& wrappedKey);

  Halden::UniqueCryptKey exchangeKey_;
};

// Opens (or creates) root\SOFTWARE\Ombrix Security\ZYR\CORE in the 64-bit
// view first, so that no key is made that cannot be kept; then generates and
// writes DataStore (REG_BINARY). 0 or a Win32 error. The root is
// HKEY_LOCAL_MACHINE except for tests, which use a scratch key.
int CreateDatabaseKey(HKEY root = HKEY_LOCAL_MACHINE);
