/*
 * Passes the scrambling implementation to the base class, whose methods then forward to it.
 */
#include "registry/ObfuscatedRegKey.h"

#include <memory>

#include "registry/ObfuscatedRegKeyImpl.h"

namespace Halden {

CObfuscatedRegKey::CObfuscatedRegKey() : CRegKey(std::make_shared<CObfuscatedRegKeyImpl>()) {}

CObfuscatedRegKey::~CObfuscatedRegKey() = default;

}  // namespace Halden
