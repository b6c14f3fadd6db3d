#pragma once
// The page's file object: tests paths and reads whole files (as text, or as
// Base64 for binary files). Only fully qualified paths on a drive are
// served; network and device paths count as missing.

#include <windows.h>

#include <string>

#include "WebObject.h"
#include "ZyrWebObjects.h"

class CZyrFileDisp final : public WebObject<CZyrFileDisp, IZYRFile> {
 public:
  // E_ACCESSDENIED unless the host program is trusted.
  HRESULT FinalConstruct();

  HRESULT STDMETHODCALLTYPE FileExists(BSTR bstrFilePath, VARIANT_BOOL* pbResult) override;
  // A null text for an empty, refused, unreadable or too large file (more
  // than 16 MiB). Text ends at the first zero byte.
  HRESULT STDMETHODCALLTYPE ReadFile(BSTR varFilePath, VARIANT_BOOL base64ENcode, BSTR* pbstrFileContent) override;
  HRESULT STDMETHODCALLTYPE DirectoryExists(BSTR bstrDirectoryPath, VARIANT_BOOL* pbResult) override;

  // "X:\..." with nothing that leaves the local file system: no "\\"
  // prefix (network shares, device namespace).
  static bool IsServedPath(const wchar_t* path);

 private:
  friend class WebObject<CZyrFileDisp, IZYRFile>;
  CZyrFileDisp() = default;
  ~CZyrFileDisp() override = default;
};
