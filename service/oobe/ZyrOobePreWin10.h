#pragma once
// CZyrOobePreWin10: OOBE detection through the Setup\State ImageState value
// (HKLM, 64-bit view) and a change notification on that key.

#include <string>

#include "oobe/IZyrOobeInterface.h"
#include "registry/RegKey.h"
#include "system/UniqueHandle.h"

class CZyrOobePreWin10 : public IZyrOobeInterface {
 public:
  CZyrOobePreWin10();
  // Watches and reads another HKLM key (tests use a scratch key).
  explicit CZyrOobePreWin10(const std::wstring& stateKeyPath);
  ~CZyrOobePreWin10() override;

  DWORD Start(HANDLE* event) override;
  DWORD Stop() override;
  BOOL IsOobeComplete() override;

 private:
  std::wstring stateKeyPath_;
  Halden::CRegKey stateKey_;
  Halden::UniqueHandle lock_;
};
