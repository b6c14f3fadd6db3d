/*
 * Lets page script test for files and directories and read a file as text or Base64. The three
 * page methods ask ServeCaller first and then pass the path through IsServedPath before any file
 * system call. A path turned down there gives the same S_OK and default result as one that does
 * not exist.
 */
#include "CZyrFileDisp.h"

#include <cstring>
#include <cwctype>

#include "Base64Text.h"
#include "log/Log.h"
#include "VerifyHostProcessSignature.h"
#include "WebUiConstants.h"
#include "store/YxFile.h"

namespace {

// The text of bytes up to the first zero byte, in the thread's ANSI code
// page; null for no text.
BSTR AnsiToBstr(const char* bytes, size_t length) {
  // Binary content read as text is cut here, while Base64 text holds no zero byte and passes
  // whole.
  const void* zero = std::memchr(bytes, 0, length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  if (length == 0) return SysAllocString(L"");
  // This first call only counts, as a multibyte code page can give fewer characters than bytes.
  const int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(length), nullptr, 0);
  if (chars <= 0) return nullptr;
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(chars));
  if (text == nullptr) return nullptr;
  MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(length), text, chars);
  return text;
}

}  // namespace

// Accepts C:\data\a.txt but not C:a.txt or C:/data. The tests run left to right and stop at the
// first mismatch, so a text as short as "C" is not read beyond its terminating zero.
bool CZyrFileDisp::IsServedPath(const wchar_t* path) {
  if (path == nullptr) return false;
  // Paths reach the network (an authenticated connection to any host) or
  // devices through a leading double separator, or through "/" forms.
  if (!iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\') return false;
  for (const wchar_t* c = path; *c != L'\0'; ++c) {
    if (*c == L'/') return false;
  }
  return true;
}

HRESULT CZyrFileDisp::FinalConstruct() {
  if (VerifyHostProcessSignature() != 0) {
    ZYR_LOG(LOG_LEVEL_CRITICAL, WebUi::kFileRefused);
    return E_ACCESSDENIED;
  }
  return S_OK;
}

HRESULT CZyrFileDisp::FileExists(BSTR bstrFilePath, VARIANT_BOOL* pbResult) {
  if (bstrFilePath == nullptr || pbResult == nullptr) return E_INVALIDARG;
  *pbResult = VARIANT_FALSE;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  if (!IsServedPath(bstrFilePath)) return S_OK;
  CYxFile file;
  if (file.FileExists(bstrFilePath)) *pbResult = VARIANT_TRUE;
  return S_OK;
}

HRESULT CZyrFileDisp::ReadFile(BSTR varFilePath, VARIANT_BOOL base64ENcode, BSTR* pbstrFileContent) {
  if (pbstrFileContent == nullptr) return E_POINTER;
  *pbstrFileContent = nullptr;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  if (varFilePath == nullptr || varFilePath[0] == L'\0' || !IsServedPath(varFilePath)) return S_OK;
  WIN32_FILE_ATTRIBUTE_DATA attributes = {};
  // The size comes from the attributes, so an oversized file is turned away before its content is
  // loaded.
  if (!GetFileAttributesExW(varFilePath, GetFileExInfoStandard, &attributes)) return S_OK;
  if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return S_OK;
  // A page must not make the host read a file that exhausts its address space.
  if (attributes.nFileSizeHigh != 0 || attributes.nFileSizeLow > WebUi::kMaxReadFileBytes) return S_OK;
  CYxFile file;
  CYxFile::ByteBuffer data;
  DWORD length = 0;
  // The code below reads length bytes from the buffer, so a length beyond its size must not pass.
  if (file.ReadFromFile(varFilePath, data, length) != 0 || !data || length > data->size()) return S_OK;
  // The file can grow after its attributes were read, so the limit is applied again to what was
  // loaded.
  if (length > WebUi::kMaxReadFileBytes) return S_OK;
  const char* bytes = reinterpret_cast<const char*>(data->data());
  // Any nonzero flag asks for Base64, 1 as well as VARIANT_TRUE.
  if (base64ENcode == 0) {
    *pbstrFileContent = AnsiToBstr(bytes, length);
    return S_OK;
  }
  // An empty file gives a null result here, but an empty string in the text branch.
  if (length == 0) return S_OK;
  const std::string encoded = Base64Text(data->data(), length);
  *pbstrFileContent = AnsiToBstr(encoded.data(), encoded.size());
  return S_OK;
}

HRESULT CZyrFileDisp::DirectoryExists(BSTR bstrDirectoryPath, VARIANT_BOOL* pbResult) {
  if (bstrDirectoryPath == nullptr || pbResult == nullptr) return E_INVALIDARG;
  *pbResult = VARIANT_FALSE;
  const HRESULT served = ServeCaller();
  if (FAILED(served)) return served;
  if (!IsServedPath(bstrDirectoryPath)) return S_OK;
  const DWORD attributes = GetFileAttributesW(bstrDirectoryPath);
  // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it is ruled out
  // first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) *pbResult = VARIANT_TRUE;
  return S_OK;
}
