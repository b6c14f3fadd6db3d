/*
 * Keeps a whole file encrypted by joining the cipher object with the file object. Reading loads
 * the file and then decrypts it; writing encrypts in memory and only then hands the bytes to the
 * file layer. The text variants treat the plain bytes as wchar_t units, and DecryptText does the
 * same for cipher bytes that the caller has already read. All operations share the key imported
 * once by the constructor.
 */
#include "store/YxEncryptedFile.h"

#include "log/Log.h"
#include "store/StoreConstants.h"

namespace {
constexpr int kReadOrDecryptFailed = Zyr::kReadOrDecryptFailed;
constexpr int kEncryptOrWriteFailed = Zyr::kEncryptOrWriteFailed;
}  // namespace

// Members are initialised in declaration order, with crypt_ and wrappedKey_ ahead of initResult_.
// Init therefore runs on a built object with the key already moved in; moving initResult_ up in
// the class would break this.
CYxEncryptedFile::CYxEncryptedFile(ByteBuffer wrappedKey)
    : wrappedKey_(std::move(wrappedKey)), initResult_(crypt_.Init(wrappedKey_)) {}

CYxEncryptedFile::~CYxEncryptedFile() = default;

int CYxEncryptedFile::ReadFileData(const std::wstring& path, ByteBuffer& plain, DWORD& length, int* fileResult) {
  ByteBuffer cipher;
  DWORD cipherLength = 0;
  const int readResult = file_.ReadFromFile(path, cipher, cipherLength);
  // Reported before the check, so the caller can tell a file error from a decryption error behind
  // the same return code.
  if (fileResult != nullptr) *fileResult = readResult;
  if (readResult != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error: Decryption failed to read from file.");
    return kReadOrDecryptFailed;
  }
  if (crypt_.DecryptData(cipher->data(), cipherLength, plain, length) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error: Decryption failed.");
    return kReadOrDecryptFailed;
  }
  return 0;
}

int CYxEncryptedFile::ReadFileData(const std::wstring& path, std::wstring& text, int* fileResult) {
  ByteBuffer plain;
  DWORD length = 0;
  const int result = ReadFileData(path, plain, length, fileResult);
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Read file data error.");
    return result;
  }
  if (length < sizeof(wchar_t)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Variables not initialized.");
    return ERROR_READ_FAULT;
  }
  // The division drops an odd last byte: 7 plain bytes give 3 units. The explicit length is needed
  // because no terminator is stored.
  text.assign(reinterpret_cast<const wchar_t*>(plain->data()), length / sizeof(wchar_t));
  return 0;
}

// The text is assigned only after both checks, so a failure leaves it as it was.
int CYxEncryptedFile::DecryptText(const BYTE* cipher, DWORD length, std::wstring& text) {
  ByteBuffer plain;
  DWORD plainLength = 0;
  if (crypt_.DecryptData(cipher, length, plain, plainLength) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error: Decryption failed.");
    return kReadOrDecryptFailed;
  }
  if (plainLength < sizeof(wchar_t)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Variables not initialized.");
    return ERROR_READ_FAULT;
  }
  text.assign(reinterpret_cast<const wchar_t*>(plain->data()), plainLength / sizeof(wchar_t));
  return 0;
}

int CYxEncryptedFile::WriteFileData(const std::wstring& path, const BYTE* plain, DWORD length) {
  if (plain == nullptr || length == 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid parameters.");
    return ERROR_INVALID_PARAMETER;
  }
  ByteBuffer cipher;
  DWORD cipherLength = 0;
  if (crypt_.EncryptData(plain, length, cipher, cipherLength) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Encryption failed.");
    return kEncryptOrWriteFailed;
  }
  // Stops a null buffer from being dereferenced below.
  if (!cipher || cipherLength == 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid parameters, variable issues");
    return kEncryptOrWriteFailed;
  }
  if (file_.WriteToFile(path, cipher->data(), cipherLength) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"File write error");
    return kEncryptOrWriteFailed;
  }
  return 0;
}

int CYxEncryptedFile::WriteFileData(const std::wstring& path, const std::wstring& text) {
  // The limit keeps the byte count within a DWORD: 2147483647 units make 4294967294 bytes, and one
  // more unit would overflow the cast.
  if (text.empty() || text.size() > MAXDWORD / sizeof(wchar_t)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid parameters.");
    return ERROR_INVALID_PARAMETER;
  }
  const int result = WriteFileData(path, reinterpret_cast<const BYTE*>(text.data()),
                                   static_cast<DWORD>(text.size() * sizeof(wchar_t)));
  if (result != 0) ZYR_LOG(LOG_LEVEL_ERROR, L"Write File Data Error.");
  return result;
}
