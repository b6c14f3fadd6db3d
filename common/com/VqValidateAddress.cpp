#include "com/VqValidateAddress.h"

#include "trust/CheckFileSignature.h"
#include "com/ModulePathFromAddress.h"
#include "com/ComConstants.h"

int VqValidateAddress(const void* address) {
  wchar_t path[Zyr::kModulePathChars] = {};
  // The lookup's result is not needed: a path that was not found stays
  // empty, and the trust check refuses an empty path.
  GetModulePathFromAddress(address, path);
  return CheckFileSignature(path[0] != L'\0' ? path : nullptr);
}
