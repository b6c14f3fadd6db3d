#include "ObfuscatedRegKey.h"

#include <memory>

#include "ObfuscatedRegKeyImpl.h"

namespace Halden {

CObfuscatedRegKey::CObfuscatedRegKey() : CRegKey(std::make_shared<CObfuscatedRegKeyImpl>()) {}

CObfuscatedRegKey::~CObfuscatedRegKey() = default;

}  // namespace Halden
