#pragma once
// The type descriptions of this module's own interfaces, taken from the
// type library that the module carries as resource 1 (no registration
// needed). Loaded on first use and kept until Clear; safe on any thread.

#include <windows.h>
#include <oaidl.h>

namespace Zyr {

class TypeInfoCache {
 public:
  // A new reference to the description of the interface iid: S_OK, or the
  // error of loading the library or finding the interface in it.
  static HRESULT Get(REFIID iid, ITypeInfo** out);

  // Releases what is held; called when the module may be unloaded.
  static void Clear();
};

}  // namespace Zyr
