/*
 * Encrypts and decrypts whole buffers with a key that stays inside CryptoAPI. Init must come
 * first: it opens the machine key container as provider_ and unwraps the given blob into
 * storeKey_, which both directions then share until Release. The byte variants do the work, and
 * the text variants pass their code units through them as raw bytes. A separate group of methods,
 * led by initContainerACL, reads the access list of the open container and replaces it when it
 * differs from the wanted one.
 */
#include "system/LastError.h"
#include "store/YXCrypt.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "log/Log.h"
#include "store/StoreConstants.h"

namespace {

// Encryption reserves this much room for padding, and decryption requires a multiple of it.
constexpr DWORD kAesBlockBytes = 16;

using Halden::LastErrorOr;

// Whether two access lists hold the same entries in the same order.
bool SameAcl(PACL first, PACL second) {
  // A null list grants everyone full access while an empty one grants nothing, so null matches
  // only null.
  if (first == nullptr || second == nullptr) return first == second;
  ACL_SIZE_INFORMATION firstSize = {};
  ACL_SIZE_INFORMATION secondSize = {};
  if (!GetAclInformation(first, &firstSize, sizeof(firstSize), AclSizeInformation) ||
      !GetAclInformation(second, &secondSize, sizeof(secondSize), AclSizeInformation) ||
      firstSize.AceCount != secondSize.AceCount) {
    return false;
  }
  for (DWORD i = 0; i < firstSize.AceCount; ++i) {
    void* a = nullptr;
    void* b = nullptr;
    if (!GetAce(first, i, &a) || !GetAce(second, i, &b)) return false;
    const ACE_HEADER* headerA = static_cast<const ACE_HEADER*>(a);
    const ACE_HEADER* headerB = static_cast<const ACE_HEADER*>(b);
    // Only access-allowed entries are compared, because the casts below rely on their layout. A
    // list containing an entry of another type, such as a deny entry, therefore counts as
    // different.
    if (headerA->AceType != headerB->AceType || headerA->AceFlags != headerB->AceFlags ||
        headerA->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      return false;
    }
    ACCESS_ALLOWED_ACE* aceA = static_cast<ACCESS_ALLOWED_ACE*>(a);
    ACCESS_ALLOWED_ACE* aceB = static_cast<ACCESS_ALLOWED_ACE*>(b);
    // SidStart is just the first DWORD of a SID of variable length, so its address is passed and
    // EqualSid compares the whole SID.
    if (aceA->Mask != aceB->Mask || !EqualSid(&aceA->SidStart, &aceB->SidStart)) return false;
  }
  return true;
}

}  // namespace

// Members are destroyed in reverse order of declaration, so storeKey_ goes before the provider_ it
// belongs to. Keep that order in the class.
CYxCrypt::~CYxCrypt() = default;

int CYxCrypt::initProvider() {
  // An open provider is kept, so repeated calls are harmless.
  if (provider_) return 0;
  // Opening comes first because CRYPT_NEWKEYSET fails for a container that exists. A container
  // created here has no key pair yet, so importKeyBlob fails until one has been generated in it.
  // When both attempts fail, the error returned is that of the second.
  if (CryptAcquireContextW(provider_.Put(), Zyr::kStoreKeyContainerName, nullptr, PROV_RSA_AES,
                           CRYPT_MACHINE_KEYSET) ||
      CryptAcquireContextW(provider_.Put(), Zyr::kStoreKeyContainerName, nullptr, PROV_RSA_AES,
                           CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET)) {
    return 0;
  }
  const int error = LastErrorOr(ERROR_INTERNAL_ERROR);
  ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to initialize provider.");
  return error;
}

int CYxCrypt::importKeyBlob(const ByteBuffer& wrappedKey) {
  if (!wrappedKey) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Failed to import keyblob. Not initialized.");
    return ERROR_INVALID_STATE;
  }
  // A value of any other length is not a wrap made here; importing it would
  // read past its end.
  if (wrappedKey->size() != Zyr::kStoreKeyBlobBytes) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to import keyblob. Bad key. %i", ERROR_INVALID_DATA);
    return ERROR_INTERNAL_ERROR;
  }
  // The unwrap names the container's exchange key: an import without it
  // is refused by some providers.
  Halden::UniqueCryptKey exchangeKey;
  // The flags value 0 leaves out CRYPT_EXPORTABLE, so the unwrapped key cannot be exported from
  // the provider again. The exchange key is needed only during the import and is released on
  // return.
  if (!CryptGetUserKey(provider_.Get(), AT_KEYEXCHANGE, exchangeKey.Put()) ||
      !CryptImportKey(provider_.Get(), wrappedKey->data(), Zyr::kStoreKeyBlobBytes, exchangeKey.Get(), 0,
                      storeKey_.Put())) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Failed to import keyblob. Bad key. %i", static_cast<int>(GetLastError()));
    return ERROR_INTERNAL_ERROR;
  }
  return 0;
}

int CYxCrypt::Init(const ByteBuffer& wrappedKey) {
  int result = initProvider();
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error initializing provider");
    return result;
  }
  // If the import fails the provider stays open, and another Init with a different blob goes
  // straight to the import.
  result = importKeyBlob(wrappedKey);
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error importing key blob.");
    return result;
  }
  return 0;
}

int CYxCrypt::EncryptData(const BYTE* plain, DWORD length, ByteBuffer& cipher, DWORD& cipherLength) {
  if (!storeKey_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Encrypt data failed, key not initialized.");
    return ERROR_INVALID_STATE;
  }
  // The upper limit keeps the buffer size below from wrapping: a length of 0xFFFFFFF0 plus 16
  // would be 0 in a DWORD, and the copy would then run past the buffer.
  if (plain == nullptr || length == 0 || length > MAXDWORD - kAesBlockBytes) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Encrypt data failed, size and input are invalid.");
    return ERROR_INVALID_PARAMETER;
  }
  // Padding adds 1 to 16 bytes, so one more block always holds the cipher
  // (also for inputs shorter than a block).
  ByteBuffer buffer;
  try {
    // For example, 5 bytes get a buffer of 21 and become a cipher of 16, while 16 bytes get 32 and
    // fill it, since a full block is followed by a whole block of padding.
    buffer = std::make_shared<std::vector<BYTE>>(length + kAesBlockBytes);
  } catch (const std::bad_alloc&) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Encrypt data failed, memory related problems.");
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  std::memcpy(buffer->data(), plain, length);
  DWORD dataLength = length;
  // Encryption happens in place. dataLength goes in as the plain length and comes back as the
  // cipher length, while the last argument is the room available. Final is TRUE, which adds the
  // padding and resets the chaining, so the next call with this key starts afresh.
  if (!CryptEncrypt(storeKey_.Get(), 0, TRUE, 0, buffer->data(), &dataLength, static_cast<DWORD>(buffer->size()))) {
    const int error = LastErrorOr(ERROR_INTERNAL_ERROR);
    ZYR_LOG(LOG_LEVEL_ERROR, L"Encrypt data failed, CryptEncrypt call failed.");
    return error;
  }
  // Cuts off the unused reserve, for example from 21 to 16 bytes. The caller's outputs are set
  // only from here on, so a failure leaves them unchanged.
  buffer->resize(dataLength);
  cipher = std::move(buffer);
  cipherLength = dataLength;
  return 0;
}

int CYxCrypt::DecryptData(const BYTE* cipher, DWORD length, ByteBuffer& plain, DWORD& plainLength) {
  if (!storeKey_) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Decrypt data failed, key not initialized.");
    return ERROR_INVALID_STATE;
  }
  if (cipher == nullptr || length == 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Decrypt data failed, size and input are invalid.");
    return ERROR_INVALID_PARAMETER;
  }
  // A cipher is whole blocks. The decryptor refuses any other length, but
  // only after writing up to a block past the length it was given.
  if (length % kAesBlockBytes != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Decrypt data failed, CryptDecrypt call failed.");
    return static_cast<int>(NTE_BAD_DATA);
  }
  ByteBuffer buffer;
  try {
    // CryptDecrypt overwrites its input, so it works on a copy and the caller's cipher stays
    // intact.
    buffer = std::make_shared<std::vector<BYTE>>(cipher, cipher + length);
  } catch (const std::bad_alloc&) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Decrypt data failed, memory related issues.");
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  DWORD dataLength = length;
  // dataLength comes back without the padding: a cipher of 32 bytes made from 16 gives 16. Final
  // must be TRUE here as well, so that the padding is checked and removed.
  if (!CryptDecrypt(storeKey_.Get(), 0, TRUE, 0, buffer->data(), &dataLength)) {
    // The error is fetched before logging, which could replace the thread's last error.
    const int error = LastErrorOr(ERROR_INTERNAL_ERROR);
    ZYR_LOG(LOG_LEVEL_ERROR, L"Decrypt data failed, CryptDecrypt call failed.");
    return error;
  }
  buffer->resize(dataLength);
  plain = std::move(buffer);
  plainLength = dataLength;
  return 0;
}

// Every failure of the text variants comes back as ERROR_INTERNAL_ERROR, whatever the byte variant
// returned. That includes an empty text, which the byte variant refuses because its length is 0.
int CYxCrypt::EncryptData(const std::wstring& plain, std::wstring& cipher) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Encrypt initializtion begining.");
  try {
    // The length in bytes must fit a DWORD; without this check the cast below would silently cut
    // it.
    if (plain.size() > MAXDWORD / sizeof(wchar_t)) return ERROR_INTERNAL_ERROR;
    ByteBuffer out;
    DWORD outLength = 0;
    if (EncryptData(reinterpret_cast<const BYTE*>(plain.data()), static_cast<DWORD>(plain.size() * sizeof(wchar_t)),
                    out, outLength) != 0) {
      return ERROR_INTERNAL_ERROR;
    }
    // The cipher is whole blocks of 16 bytes, so it divides evenly: "abc" is 6 bytes, encrypts to
    // 16 and is stored as 8 code units. These can be any value including zero, so the string must
    // be handled by its length and not as null-terminated text.
    cipher.assign(reinterpret_cast<const wchar_t*>(out->data()), outLength / sizeof(wchar_t));
    return 0;
  } catch (...) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Catch triggered, internal error found.");
    return ERROR_INTERNAL_ERROR;
  }
}

int CYxCrypt::DecryptData(const std::wstring& cipher, std::wstring& plain) {
  ZYR_LOG(LOG_LEVEL_NORMAL, L"Decrypt initializtion begining.");
  try {
    if (cipher.size() > MAXDWORD / sizeof(wchar_t)) return ERROR_INTERNAL_ERROR;
    ByteBuffer out;
    DWORD outLength = 0;
    // The cipher must be a multiple of 8 code units; 5 units are 10 bytes, which the byte variant
    // rejects.
    if (DecryptData(reinterpret_cast<const BYTE*>(cipher.data()), static_cast<DWORD>(cipher.size() * sizeof(wchar_t)),
                    out, outLength) != 0) {
      return ERROR_INTERNAL_ERROR;
    }
    // An odd last byte, possible only if the plain data was not text of whole code units, is
    // dropped.
    plain.assign(reinterpret_cast<const wchar_t*>(out->data()), outLength / sizeof(wchar_t));
    return 0;
  } catch (...) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Catch triggered, internal error found.");
    return ERROR_INTERNAL_ERROR;
  }
}

int CYxCrypt::Release() {
  // The key belongs to the provider and has to be destroyed first. Afterwards both directions
  // return ERROR_INVALID_STATE until Init is called again.
  storeKey_.Reset();
  provider_.Reset();
  return 0;
}

int CYxCrypt::getProvSecurityDesc(HCRYPTPROV provider, Halden::UniqueLocalMem& descriptor) {
  // A size query with no buffer succeeds with the size on some platforms and
  // fails with a "buffer too small" code on others; both are answers.
  DWORD size = 0;
  if (!CryptGetProvParam(provider, PP_KEYSET_SEC_DESCR, nullptr, &size, DACL_SECURITY_INFORMATION)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA && error != ERROR_INVALID_PARAMETER) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Error getting file security DACL.");
      return LastErrorOr(ERROR_INTERNAL_ERROR);
    }
  }
  // This also catches the tolerated error codes above when they came without a size.
  if (size == 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error getting file security DACL.");
    return ERROR_INTERNAL_ERROR;
  }
  Halden::UniqueLocalMem block(LocalAlloc(LPTR, size));
  if (!block) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Out of memory for security descriptor!");
    return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!CryptGetProvParam(provider, PP_KEYSET_SEC_DESCR, static_cast<BYTE*>(block.Get()), &size,
                         DACL_SECURITY_INFORMATION)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"CryptGetProvParam failed.");
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }
  // Ownership passes to the caller only on success.
  descriptor = std::move(block);
  return 0;
}

// On success *dacl points into the descriptor, so it is valid only as long as the descriptor and
// must not be freed by itself.
int CYxCrypt::getDacl(PSECURITY_DESCRIPTOR descriptor, PACL* dacl) {
  if (descriptor == nullptr) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"SECURITY_DESCRIPTOR not initialized.");
    return ERROR_INVALID_PARAMETER;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorDacl(descriptor, &present, dacl, &defaulted)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error getting DACL from security descriptor.");
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }
  // A missing DACL is an error, but one that is present and null passes, so the caller may receive
  // a null pointer together with 0.
  if (!present) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Security descriptor has no DACL present.");
    return ERROR_INVALID_SECURITY_DESCR;
  }
  return 0;
}

// Needs provider_ to be open. It reads the current list, builds the wanted one from three grants,
// and writes it only if SameAcl finds a difference.
int CYxCrypt::initContainerACL() {
  Halden::UniqueLocalMem current;
  int result = getProvSecurityDesc(provider_.Get(), current);
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Unable to retrieve SD..");
    return result;
  }
  PACL currentDacl = nullptr;
  result = getDacl(current.Get(), &currentDacl);
  if (result != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Unable to retrieve DACL.");
    return result;
  }

  // Every account may use the private key to unwrap the store key (read);
  // only the system and administrators may change or delete the container,
  // which would make the wrapped key of every process useless.
  struct Grant {
    // String SIDs work on every language of Windows, whereas names such as Administrators are
    // translated. The three are Local System, Administrators and Everyone.
    const wchar_t* sid;
    DWORD access;
  } const grants[] = {
      {L"S-1-5-18", GENERIC_ALL},
      {L"S-1-5-32-544", GENERIC_ALL},
      {L"S-1-1-0", GENERIC_READ},
  };
  // The entries hold plain pointers to these SIDs, so the owners must live until SetEntriesInAclW
  // has copied them into the new list.
  Halden::UniqueLocalMem sids[3];
  EXPLICIT_ACCESSW entries[3] = {};
  for (int i = 0; i < 3; ++i) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(grants[i].sid, &sid)) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"SetEntriesInAcl");
      return LastErrorOr(ERROR_INTERNAL_ERROR);
    }
    sids[i].Reset(sid);
    entries[i].grfAccessPermissions = grants[i].access;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = NO_INHERITANCE;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a SID pointer despite its string type.
    entries[i].Trustee.ptstrName = static_cast<LPWSTR>(sid);
  }
  PACL newDacl = nullptr;
  // Passing no old list means the result holds just these three entries; grants already on the
  // container are not merged in. The function returns its error directly and not through
  // GetLastError.
  DWORD aclError = SetEntriesInAclW(3, entries, nullptr, &newDacl);
  if (aclError != ERROR_SUCCESS) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"SetEntriesInAcl");
    return static_cast<int>(aclError);
  }
  Halden::UniqueLocalMem newDaclOwner(newDacl);
  // Set once is enough: the container keeps it, and a second set may be
  // refused once the container no longer grants the caller every right.
  if (SameAcl(currentDacl, newDacl)) return 0;

  // The minimum length is enough because this descriptor only points to its list. newDaclOwner
  // must therefore outlive the CryptSetProvParam call.
  Halden::UniqueLocalMem descriptor(LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
  if (!descriptor) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"LocalAlloc error.");
    return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!InitializeSecurityDescriptor(descriptor.Get(), SECURITY_DESCRIPTOR_REVISION)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"InitializeSecurityDescriptor error.");
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }
  if (!SetSecurityDescriptorDacl(descriptor.Get(), TRUE, newDacl, FALSE)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"SetSecurityDescriptorDacl error.");
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }
  // The flag restricts the change to the DACL, leaving the container's owner and group as they
  // are.
  if (!CryptSetProvParam(provider_.Get(), PP_KEYSET_SEC_DESCR, static_cast<const BYTE*>(descriptor.Get()),
                         DACL_SECURITY_INFORMATION)) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"CryptSetProvParam error.");
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }
  return 0;
}
