#pragma once
// The three scrambler key texts. They are build settings (see the CMake
// cache), shared by every deliverable so that each reads what another wrote.
// This header is their one definition in code; never log them.

#include <cstddef>

#include "zyr_build_config.h"

namespace Halden {
namespace internal {

constexpr size_t kScramblerKeyLength = 38;  // "{" + 36 characters of GUID text + "}"

constexpr char kScramblerKeyRegistry[] = ZYR_SCRAMBLER_KEY_REGISTRY;
constexpr char kScramblerKeyIni[] = ZYR_SCRAMBLER_KEY_INI;
constexpr char kScramblerKeyDefault[] = ZYR_SCRAMBLER_KEY_DEFAULT;

static_assert(sizeof(kScramblerKeyRegistry) == kScramblerKeyLength + 1, "registry key text must be 38 characters");
static_assert(sizeof(kScramblerKeyIni) == kScramblerKeyLength + 1, "INI key text must be 38 characters");
static_assert(sizeof(kScramblerKeyDefault) == kScramblerKeyLength + 1, "default key text must be 38 characters");

}  // namespace internal
}  // namespace Halden
