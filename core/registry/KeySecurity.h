#pragma once
// The one grant of key access to every user: Everyone may read a key (and,
// recursively, every subkey), never more. A full-access grant would let any
// local user change what the suite and SYSTEM components trust.

#include <windows.h>

#include "registry/SecurityFunctionTable.h"

namespace Halden {
namespace internal {

// Merges "Everyone: KEY_READ, inherited" into the key's own access list,
// replacing an entry Everyone had and keeping every other entry. With
// recursive, each subkey below (opened in the given view) gets the same merge
// into its own list; subkeys that do not open are skipped. The table must be
// bound.
LONG GrantEveryoneReadToKey(SecurityFunctionTable& table, HKEY key, bool recursive, REGSAM view);

}  // namespace internal
}  // namespace Halden
