// The framework's own Authenticode check of a file's embedded signers.
#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstring>
#include <vector>

#include "trust/CheckFileSignature.h"
#include "trust/SignerChecks.h"
#include "system/UniqueHandle.h"
#include "trust/TrustConstants.h"

namespace {

using Halden::UniqueCertChain;
using Halden::UniqueCertContext;

// The first call, with a null buffer, asks only for the size, and the second fills the vector. A
// failed call and a zero-length parameter both give an empty vector, so callers test just empty().
// When the parameter is a structure, as for CMSG_SIGNER_INFO_PARAM, its pointers lead into this
// same buffer, so the vector must outlive every use of the structure.
std::vector<BYTE> GetMessageParam(HCRYPTMSG message, DWORD param, DWORD index) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, param, index, nullptr, &size) || size == 0) return {};
  std::vector<BYTE> data(size);
  if (!CryptMsgGetParam(message, param, index, data.data(), &size)) return {};
  // The second call may write fewer bytes than the size query announced. The surplus is cut off
  // because CountersignatureTime passes size() on as the exact length of the encoded signer.
  data.resize(size);
  return data;
}

// The list ends at a null entry and must not be null itself, so callers test the pointer first. A
// list holding just the terminator matches nothing.
bool IsListed(const wchar_t* const* list, const wchar_t* text) {
  for (; *list != nullptr; ++list) {
    if (EqualsIgnoreCase(*list, text)) return true;
  }
  return false;
}

// Walks a null-terminated list as IsListed does, but leaves the comparison to SerialNumberMatches,
// because the certificate's serial number is a byte blob and the list holds text.
bool IsSerialListed(const wchar_t* const* list, const CRYPT_INTEGER_BLOB& serial) {
  for (; *list != nullptr; ++list) {
    if (SerialNumberMatches(*list, serial)) return true;
  }
  return false;
}

// Looks up by issuer and serial number, the pair by which a PKCS #7 signer entry names its
// certificate; the search reads no other CERT_INFO field, so the rest stay zero. The result is
// null without a match, and otherwise a context the caller must free, which is why both callers
// wrap it in UniqueCertContext.
PCCERT_CONTEXT FindCertificate(HCERTSTORE store, DWORD encoding, const CERT_NAME_BLOB& issuer,
                               const CRYPT_INTEGER_BLOB& serial) {
  CERT_INFO wanted = {};
  wanted.Issuer = issuer;
  wanted.SerialNumber = serial;
  return CertFindCertificateInStore(store, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
}

bool HasAcceptedName(PCCERT_CONTEXT cert, const wchar_t* const* names) {
  const DWORD chars = CertGetNameStringW(cert, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  // The count includes the terminator: a three-letter name gives 4, and 1 means there is no name.
  if (chars <= 1) return false;
  std::vector<wchar_t> name(chars);
  CertGetNameStringW(cert, CERT_NAME_FRIENDLY_DISPLAY_TYPE, 0, nullptr, name.data(), chars);
  if (name[0] == L'\0') return false;
  // A null list accepts any certificate that has a name; a nameless one has already been refused.
  return names == nullptr || IsListed(names, name.data());
}

// A null time judges the chain at the present moment. A true result says only that a chain could
// be built: expiry, an untrusted root or a wrong usage show up in its TrustStatus, which callers
// have to test themselves.
bool BuildChain(PCCERT_CONTEXT cert, const FILETIME* time, HCERTSTORE extraStore, const char* usage, DWORD flags,
                UniqueCertChain* chain) {
  LPSTR usages[] = {const_cast<LPSTR>(usage)};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof(para);
  // With a single entry in the list, AND simply demands that the chain be valid for that one
  // usage.
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  return CertGetCertificateChain(nullptr, cert, const_cast<FILETIME*>(time), extraStore, &para, flags, nullptr,
                                 chain->Put()) != FALSE;
}

// The signing time of the first countersignature of the signer, when that
// countersignature is genuine: its signature over the signer verifies and its
// signer chains to a trusted time-stamping root. A time taken on trust would
// let a forged countersignature revive an expired certificate.
bool CountersignatureTime(HCRYPTMSG message, DWORD index, const CMSG_SIGNER_INFO& signer, DWORD encoding,
                          HCERTSTORE store, FILETIME* time) {
  for (DWORD a = 0; a < signer.UnauthAttrs.cAttr; ++a) {
    const CRYPT_ATTRIBUTE& attribute = signer.UnauthAttrs.rgAttr[a];
    if (std::strcmp(attribute.pszObjId, szOID_RSA_counterSign) != 0) continue;
    // A value that cannot be decoded is passed over and the next one is tried. The first value
    // that does decode settles the outcome: from there on, each failed test returns false without
    // looking at later countersignatures.
    for (DWORD v = 0; v < attribute.cValue; ++v) {
      const CRYPT_ATTR_BLOB& encodedCounter = attribute.rgValue[v];
      DWORD size = 0;
      if (!CryptDecodeObject(encoding, PKCS7_SIGNER_INFO, encodedCounter.pbData, encodedCounter.cbData, 0, nullptr,
                             &size)) {
        continue;
      }
      // The decoded structure points into this buffer, so counter is valid only while decoded
      // lives.
      std::vector<BYTE> decoded(size);
      if (!CryptDecodeObject(encoding, PKCS7_SIGNER_INFO, encodedCounter.pbData, encodedCounter.cbData, 0,
                             decoded.data(), &size)) {
        continue;
      }
      const auto* counter = reinterpret_cast<const CMSG_SIGNER_INFO*>(decoded.data());

      // The time stays local until the signature and the chain have both been checked, so a false
      // return leaves the caller's value untouched.
      FILETIME signingTime = {};
      bool found = false;
      // The time is taken from the authenticated attributes, which the countersignature's own
      // signature covers. The test for cValue comes before rgValue[0] is read, since an attribute
      // may hold no value.
      for (DWORD t = 0; t < counter->AuthAttrs.cAttr && !found; ++t) {
        const CRYPT_ATTRIBUTE& timeAttribute = counter->AuthAttrs.rgAttr[t];
        if (std::strcmp(timeAttribute.pszObjId, szOID_RSA_signingTime) != 0 || timeAttribute.cValue == 0) continue;
        found = ParseUtcSigningTime(timeAttribute.rgValue[0].pbData, timeAttribute.rgValue[0].cbData, &signingTime);
      }
      if (!found) return false;

      UniqueCertContext stamper(FindCertificate(store, encoding, counter->Issuer, counter->SerialNumber));
      // A countersignature signs the signature value of the signer entry, so the check needs that
      // entry in its encoded form, not the decoded structure the caller already holds.
      std::vector<BYTE> encodedSigner = GetMessageParam(message, CMSG_ENCODED_SIGNER, index);
      if (!stamper || encodedSigner.empty()) return false;
      if (!CryptMsgVerifyCountersignatureEncodedEx(0, encoding, encodedSigner.data(),
                                                   static_cast<DWORD>(encodedSigner.size()), encodedCounter.pbData,
                                                   encodedCounter.cbData, CMSG_VERIFY_SIGNER_CERT,
                                                   const_cast<CERT_CONTEXT*>(stamper.Get()), 0, nullptr)) {
        return false;
      }
      UniqueCertChain stamperChain;
      // The stamping certificate is judged at the time it stated, so one that has expired since
      // then still counts. Retrieval by URL is limited to the local cache, which keeps this step
      // from downloading anything.
      if (!BuildChain(stamper.Get(), &signingTime, store, szOID_PKIX_KP_TIMESTAMP_SIGNING,
                      CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, &stamperChain) ||
          stamperChain.Get()->TrustStatus.dwErrorStatus != 0) {
        return false;
      }
      *time = signingTime;
      return true;
    }
  }
  return false;
}

bool EndsInAcceptedRoot(PCCERT_CHAIN_CONTEXT chain, const CertThumbprint* thumbprints, size_t count) {
  // A chain that did not verify says nothing about its root: the extra store
  // comes from the file, so its links may be forged.
  if (chain->TrustStatus.dwErrorStatus != 0 || chain->cChain == 0) return false;
  // The last element of the last simple chain is where the whole chain ends. As the error status
  // is zero here, that element is the root.
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[chain->cChain - 1];
  if (simple->cElement == 0) return false;
  BYTE sha1[20] = {};
  DWORD size = sizeof(sha1);
  // size goes in as the buffer's capacity and comes back as the bytes written; anything but 20 is
  // refused before the comparison.
  if (!CertGetCertificateContextProperty(simple->rgpElement[simple->cElement - 1]->pCertContext,
                                         CERT_SHA1_HASH_PROP_ID, sha1, &size) ||
      size != sizeof(sha1)) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    // An entry whose complete flag is not set never matches, so a list made up of such entries
    // accepts no root.
    if (thumbprints[i].complete && std::memcmp(thumbprints[i].sha1.data(), sha1, sizeof(sha1)) == 0) return true;
  }
  return false;
}

// Without thumbprints any root will do, and trust then rests on the status and policy checks in
// SignerPasses.
bool HasAcceptedRoot(PCCERT_CHAIN_CONTEXT chain, const CertThumbprint* thumbprints, size_t count) {
  if (thumbprints == nullptr || count == 0) return true;
  if (EndsInAcceptedRoot(chain, thumbprints, count)) return true;
  // Windows may know several paths for one certificate, for example through a cross-signed root,
  // and lists the alternatives here if the chain flags ask for them. An alternative can supply the
  // accepted root only if its own status is free of errors. It cannot rescue a failing main chain,
  // which SignerPasses refuses beforehand.
  for (DWORD i = 0; i < chain->cLowerQualityChainContext; ++i) {
    if (EndsInAcceptedRoot(chain->rgpLowerQualityChainContext[i], thumbprints, count)) return true;
  }
  return false;
}

// The API's return value tells only whether the policy could be evaluated; the verdict is in
// status.dwError. Both have to be good for a true result.
bool PassesAuthenticodePolicy(PCCERT_CHAIN_CONTEXT chain) {
  CERT_CHAIN_POLICY_PARA para = {};
  para.cbSize = sizeof(para);
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof(status);
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE_TS, chain, &para, &status)) {
    // Where the platform cannot evaluate the time-stamp policy at all (the
    // call itself fails), the plain Authenticode policy decides.
    status = {};
    status.cbSize = sizeof(status);
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &para, &status)) return false;
  }
  return status.dwError == 0;
}

// Has Windows compare the file's content with its signed hash. The other checks look at the
// signature message and its certificates, so this is the one that ties them to the bytes of the
// file.
bool FileSignatureVerifies(const wchar_t* path, HANDLE file) {
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = path;
  // WinVerifyTrust takes a null handle to mean that it should open the path itself, so the
  // caller's "no handle" value is translated.
  fileInfo.hFile = file == INVALID_HANDLE_VALUE ? nullptr : file;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  // No state is kept between calls, so no second call is needed to release it.
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  data.dwProvFlags = Zyr::kFileVerifyProvFlags;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE as the window tells the provider that no user is present, in line with
  // WTD_UI_NONE.
  return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == 0;
}

// Puts one signer through all tests, from the list lookups to the verification of the whole file,
// and stops at the first that fails. A false result concerns this signer alone: VerifySigners goes
// on to the next.
bool SignerPasses(const wchar_t* path, HANDLE file, HCRYPTMSG message, HCERTSTORE store, DWORD encoding,
                  DWORD index, const wchar_t* const* names, const CertThumbprint* thumbprints, size_t count,
                  const wchar_t* const* serials) {
  std::vector<BYTE> signerData = GetMessageParam(message, CMSG_SIGNER_INFO_PARAM, index);
  if (signerData.empty()) return false;
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(signerData.data());

  // This list refuses, unlike names and thumbprints, which accept. A null list refuses nobody.
  if (serials != nullptr && IsSerialListed(serials, signer->SerialNumber)) return false;

  UniqueCertContext cert(FindCertificate(store, encoding, signer->Issuer, signer->SerialNumber));
  if (!cert) return false;

  // The certificate must have made this signer's signature; otherwise any
  // file could carry an extra signer entry with an accepted certificate.
  CMSG_CTRL_VERIFY_SIGNATURE_EX_PARA verify = {};
  verify.cbSize = sizeof(verify);
  verify.dwSignerIndex = index;
  verify.dwSignerType = CMSG_VERIFY_SIGNER_CERT;
  verify.pvSigner = const_cast<CERT_CONTEXT*>(cert.Get());
  if (!CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE_EX, &verify)) return false;

  if (!HasAcceptedName(cert.Get(), names)) return false;

  FILETIME signingTime = {};
  // False covers both a missing countersignature and one that failed its checks; the chain is then
  // judged at the present time. A certificate that ran out last year thus passes only with a
  // verified stamp from its period of validity.
  const bool stamped = CountersignatureTime(message, index, *signer, encoding, store, &signingTime);

  UniqueCertChain chain;
  if (!BuildChain(cert.Get(), stamped ? &signingTime : nullptr, store, szOID_PKIX_KP_CODE_SIGNING,
                  Zyr::kSignerChainFlags, &chain)) {
    return false;
  }
  if (chain.Get()->TrustStatus.dwErrorStatus != 0) return false;
  if (!HasAcceptedRoot(chain.Get(), thumbprints, count)) return false;
  if (!PassesAuthenticodePolicy(chain.Get())) return false;
  return FileSignatureVerifies(path, file);
}

}  // namespace

// One passing signer is enough, and a file with no embedded signature fails. For names,
// thumbprints and serials, null switches off the respective list.
bool VerifySigners(const wchar_t* path, const wchar_t* const* names, const CertThumbprint* thumbprints,
                   size_t count, const wchar_t* const* serials, HANDLE file) {
  if (path == nullptr || *path == L'\0') return false;
  DWORD encoding = 0;
  DWORD contentType = 0;
  DWORD formatType = 0;
  Halden::UniqueCertStore store;
  Halden::UniqueCryptMsg message;
  // The store and the message both come out of the file, so finding a certificate in the store
  // proves nothing by itself; SignerPasses has to establish the trust.
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, store.Put(),
                        message.Put(), nullptr)) {
    return false;
  }
  DWORD signerCount = 0;
  DWORD size = sizeof(signerCount);
  if (!CryptMsgGetParam(message.Get(), CMSG_SIGNER_COUNT_PARAM, 0, &signerCount, &size)) return false;
  for (DWORD index = 0; index < signerCount; ++index) {
    if (SignerPasses(path, file, message.Get(), store.Get(), encoding, index, names, thumbprints, count, serials)) {
      return true;
    }
  }
  return false;
}
