/*
 * Answers lookups from a list keyed by IID, which is filled on demand from one type library loaded
 * out of the module's own file. One mutex guards both the library and the list, so lookups,
 * loading and clearing cannot overlap.
 */
#include "com/TypeInfoCache.h"

#include <oleauto.h>

#include <mutex>
#include <string>
#include <vector>

#include "com/ComModule.h"
#include "com/ComPtr.h"

namespace Zyr {
namespace {

struct CachedTypeInfo {
  IID iid;
  ComPtr<ITypeInfo> info;
};

struct Cache {
  std::mutex lock;
  ComPtr<ITypeLib> library;
  std::vector<CachedTypeInfo> entries;
};

// Never destroyed: at process exit oleaut32 may be gone before this module's
// static destructors run, and releasing into it then would crash.
Cache& TheCache() {
  static Cache* cache = new Cache();
  return *cache;
}

}  // namespace

HRESULT TypeInfoCache::Get(REFIID iid, ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (const CachedTypeInfo& entry : cache.entries) {
    if (IsEqualIID(entry.iid, iid)) return entry.info.CopyTo(out);
  }
  if (!cache.library) {
    const std::wstring path = ComModule::Instance().Path();
    if (path.empty()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    // REGKIND_NONE loads the library without registering it.
    const HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, cache.library.Put());
    if (FAILED(hr)) return hr;
  }
  CachedTypeInfo entry{iid, nullptr};
  const HRESULT hr = cache.library->GetTypeInfoOfGuid(iid, entry.info.Put());
  // A failed lookup adds no entry, so the next request for this IID asks the library again.
  if (FAILED(hr)) return hr;
  cache.entries.push_back(entry);
  return entry.info.CopyTo(out);
}

// The cache stays usable afterwards: the next Get finds no library and loads it anew.
void TypeInfoCache::Clear() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.entries.clear();
  cache.library.Reset();
}

}  // namespace Zyr
