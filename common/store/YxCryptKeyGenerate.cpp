/*
 * Makes a new AES-256 store key, wraps it with the container's key-exchange pair and stores the
 * wrap in the registry. CreateDatabaseKey drives the work through GenerateKey, which runs provider
 * setup, key creation, export and the container's access list in that order and stops at the first
 * error. The steps share the provider, store key and exchange key handles held by the object, so
 * each depends on the ones before it. The store key leaves the object only in wrapped form.
 */
#include "system/LastError.h"
#include "store/YxCryptKeyGenerate.h"

#include <new>
#include <vector>

#include "log/Log.h"
#include "system/UniqueHandle.h"
#include "config/ConfigConstants.h"
#include "store/StoreConstants.h"

namespace {

// The wrap is a blob header, an algorithm id and one RSA block.
constexpr DWORD kWrapOverheadBytes = Zyr::kStoreKeyBlobBytes - 128;

using Halden::LastErrorOr;

}  // namespace

CYxCryptKeyGenerate::~CYxCryptKeyGenerate() {
  // Exchange key, store key, provider context: in this order.
  exchangeKey_.Reset();
  // CryptoAPI key handles stop being valid once their provider context is released, so both keys
  // go before provider_.
  storeKey_.Reset();
  provider_.Reset();
}

// Needs the context from initProvider. On success both key handles are set for exportKeyBlob; on
// failure the store key is dropped.
int CYxCryptKeyGenerate::createCryptUserKeys() {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Create user keys called.");
  if (!CryptGenKey(provider_.Get(), CALG_AES_256, CRYPT_EXPORTABLE, storeKey_.Put())) {
    // The error is taken before logging or Reset can change the thread's last error.
    const int error = LastErrorOr(ERROR_INTERNAL_ERROR);
    ZYR_LOG(LOG_LEVEL_ERROR, L"Initial CryptGenKey failed.");
    return error;
  }

  bool keepPair = false;
  if (CryptGetUserKey(provider_.Get(), AT_KEYEXCHANGE, exchangeKey_.Put())) {
    DWORD bits = 0;
    DWORD size = sizeof(bits);
    // With a 140-byte wrap the overhead is 12: a 1024-bit pair gives 1024 / 8 + 12 = 140 and is
    // kept, a 2048-bit pair gives 268 and is replaced. A failed length query also leads to a new
    // pair.
    keepPair = CryptGetKeyParam(exchangeKey_.Get(), KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0) &&
               bits / 8 + kWrapOverheadBytes == Zyr::kStoreKeyBlobBytes;
  } else if (GetLastError() != static_cast<DWORD>(NTE_NO_KEY)) {
    const int error = LastErrorOr(ERROR_INTERNAL_ERROR);
    storeKey_.Reset();
    ZYR_LOG(LOG_LEVEL_ERROR, L"Exchange CryptGenKey failed.");
    return error;
  }
  if (!keepPair && !CryptGenKey(provider_.Get(), AT_KEYEXCHANGE, 0, exchangeKey_.Put())) {
    const int error = LastErrorOr(ERROR_INTERNAL_ERROR);
    storeKey_.Reset();
    ZYR_LOG(LOG_LEVEL_ERROR, L"Exchange CryptGenKey failed.");
    return error;
  }
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Create user keys succeeded");
  return 0;
}

int CYxCryptKeyGenerate::exportKeyBlob(ByteBuffer& wrappedKey) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Export key blob called.");
  ByteBuffer buffer;
  try {
    buffer = std::make_shared<std::vector<BYTE>>(Zyr::kStoreKeyBlobBytes);
  } catch (const std::bad_alloc&) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Memory allocation failed for export key blob.");
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  DWORD length = static_cast<DWORD>(buffer->size());
  // SIMPLEBLOB encrypts the store key with the exchange key.
  if (!CryptExportKey(storeKey_.Get(), exchangeKey_.Get(), SIMPLEBLOB, 0, buffer->data(), &length) ||
      length != Zyr::kStoreKeyBlobBytes) {
    const int error = LastErrorOr(ERROR_INTERNAL_ERROR);
    ZYR_LOG(LOG_LEVEL_ERROR, L"Export key failed.");
    return error;
  }
  wrappedKey = std::move(buffer);
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Export key blob succeeded.");
  return 0;
}

int CYxCryptKeyGenerate::GenerateKey(ByteBuffer& wrappedKey, DWORD& length) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Gnerate key called.");
  int result = initProvider();
  if (result == 0) result = createCryptUserKeys();
  // The wrap stays local until the access list is set, so a failure leaves the caller's buffer and
  // length unchanged.
  ByteBuffer wrap;
  if (result == 0) result = exportKeyBlob(wrap);
  if (result == 0) result = initContainerACL();
  if (result != 0) return result;
  wrappedKey = std::move(wrap);
  length = Zyr::kStoreKeyBlobBytes;
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Key generated successfully.");
  return 0;
}

int CreateDatabaseKey(HKEY root) {
  Halden::UniqueRegKey core;
  LSTATUS status = RegCreateKeyExW(root, Zyr::kCoreKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_WRITE | KEY_WOW64_64KEY, nullptr, core.Put(), nullptr);
  if (status != ERROR_SUCCESS) return static_cast<int>(status);

  CYxCrypt::ByteBuffer wrap;
  DWORD length = 0;
  {
    // A pair made here is visible to other contexts only once this one is
    // released, so the generator ends before anyone imports the wrap.
    CYxCryptKeyGenerate generator;
    const int result = generator.GenerateKey(wrap, length);
    if (result != 0) return result;
  }
  status = RegSetValueExW(core.Get(), Zyr::kValueDataStore, 0, REG_BINARY, wrap->data(), length);
  return static_cast<int>(status);
}
