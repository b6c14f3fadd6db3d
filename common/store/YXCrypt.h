#pragma once
// CYxCrypt: the store's cipher. The AES-256 store key is kept in the registry
// only wrapped (a SIMPLEBLOB) by the key-exchange pair of the machine key
// container "Ombrix_Security"; Init unwraps it inside CryptoAPI. Whole
// buffers are encrypted and decrypted in one call (CBC, PKCS#5 padding, the
// key's default all-zero IV).
//
// Results are Win32 codes: 0; 5023 no key; 87 no input; 8 no memory; 1359 a
// wrapped key that cannot be imported (or an internal error of a text
// variant); other codes are passed through from CryptoAPI.

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "system/UniqueHandle.h"
#include "config/YXReg.h"

class CYxCrypt {
 public:
  using ByteBuffer = CYXReg::ByteBuffer;

  CYxCrypt() = default;
  CYxCrypt(const CYxCrypt&) = delete;
  CYxCrypt& operator=(const CYxCrypt&) = delete;
  virtual ~CYxCrypt();

  // Opens the container and imports the wrapped key, which must be exactly
  // as long as the wrap of this container's exchange pair (140 bytes).
  virtual int Init(const ByteBuffer& wrappedKey);
  virtual int DecryptData(const BYTE* cipher, DWORD length, ByteBuffer& plain, DWORD& plainLength);
  // The cipher bytes are the string's code units.
  virtual int DecryptData(const std::wstring& cipher, std::wstring& plain);
  // Any input length from 1 byte; the cipher is 16 * (length / 16 + 1) bytes.
  virtual int EncryptData(const BYTE* plain, DWORD length, ByteBuffer& cipher, DWORD& cipherLength);
  virtual int EncryptData(const std::wstring& plain, std::wstring& cipher);
  // Destroys the store key and releases the provider.
  virtual int Release();

 protected:
  virtual int importKeyBlob(const ByteBuffer& wrappedKey);
  virtual int initProvider();
  // Lets every account use the container's private key for unwrapping,
  // without the right to change or delete the container.
  virtual int initContainerACL();
  virtual int getDacl(PSECURITY_DESCRIPTOR descriptor, PACL* dacl);
  virtual int getProvSecurityDesc(HCRYPTPROV provider, Halden::UniqueLocalMem& descriptor);

  Halden::UniqueCryptProv provider_;
  Halden::UniqueCryptKey storeKey_;
};
