/*
 * Gives each handle kind a move-only owner that closes its value on destruction or replacement.
 * UniqueHandleT holds the value and asks its traits two things: which value means empty, and how
 * to close any other. Moves go through Detach, which leaves the source empty, so one owner at a
 * time is responsible for closing. Picking the alias that matches the creating function matters,
 * since both the empty value and the close call differ between kinds.
 */
#pragma once
// One owner for every kind of handle: a traits type names the invalid value
// and the close function, an alias names the handle kind.

#include <windows.h>
#include <wincrypt.h>
#include <winsvc.h>
#include <objbase.h>
#include <utility>

namespace Halden {

template <typename Traits>
class UniqueHandleT {
 public:
  using pointer = typename Traits::pointer;

  UniqueHandleT() noexcept : value_(Traits::Invalid()) {}
  // Takes ownership at once; passing the invalid value, such as a failed call's result, simply
  // makes an empty owner.
  explicit UniqueHandleT(pointer value) noexcept : value_(value) {}
  // A copy would lead to the same handle being closed twice.
  UniqueHandleT(const UniqueHandleT&) = delete;
  UniqueHandleT& operator=(const UniqueHandleT&) = delete;
  UniqueHandleT(UniqueHandleT&& other) noexcept : value_(other.Detach()) {}
  UniqueHandleT& operator=(UniqueHandleT&& other) noexcept {
    // Detach empties the source before Reset closes the value held here.
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  ~UniqueHandleT() { Reset(); }

  pointer Get() const noexcept { return value_; }
  bool IsValid() const noexcept { return value_ != Traits::Invalid(); }
  explicit operator bool() const noexcept { return IsValid(); }

  // Closes the held value and takes the new one.
  void Reset(pointer value = Traits::Invalid()) noexcept {
    // The new value must not be the one already held: it would be closed first and then stored.
    if (IsValid()) Traits::Close(value_);
    value_ = value;
  }
  void Attach(pointer value) noexcept { Reset(value); }
  // After this the caller has to close the value; the destructor will do nothing.
  pointer Detach() noexcept { return std::exchange(value_, Traits::Invalid()); }

  // For out-parameters: closes what is held and returns the slot.
  pointer* Put() noexcept {
    // Closing first prevents a leak when the callee overwrites the slot, and leaves the slot
    // invalid if the callee writes nothing.
    Reset();
    return &value_;
  }

 private:
  pointer value_;
};

// These functions report failure with null, so a failed call yields an empty owner.
struct KernelHandleTraits {  // CreateEvent, CreateMutex, OpenProcess, threads
  using pointer = HANDLE;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::CloseHandle(h); }
};
// Failure here is INVALID_HANDLE_VALUE, not null; held under KernelHandleTraits, a failed open
// would count as valid.
struct FileHandleTraits {  // CreateFile, CreateToolhelp32Snapshot
  using pointer = HANDLE;
  static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(pointer h) noexcept { ::CloseHandle(h); }
};
struct RegKeyTraits {
  using pointer = HKEY;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::RegCloseKey(h); }
};
struct ServiceHandleTraits {
  using pointer = SC_HANDLE;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::CloseServiceHandle(h); }
};
// Keys and hashes made from a provider should be destroyed before it is released, so declare their
// owners after the provider's owner.
struct CryptProvTraits {
  using pointer = HCRYPTPROV;
  static pointer Invalid() noexcept { return 0; }
  static void Close(pointer h) noexcept { ::CryptReleaseContext(h, 0); }
};
struct CryptKeyTraits {
  using pointer = HCRYPTKEY;
  static pointer Invalid() noexcept { return 0; }
  static void Close(pointer h) noexcept { ::CryptDestroyKey(h); }
};
struct CryptHashTraits {
  using pointer = HCRYPTHASH;
  static pointer Invalid() noexcept { return 0; }
  static void Close(pointer h) noexcept { ::CryptDestroyHash(h); }
};
// FreeLibrary drops one reference, so hold only modules obtained with LoadLibrary, not those from
// a plain GetModuleHandle.
struct ModuleTraits {
  using pointer = HMODULE;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::FreeLibrary(h); }
};
// Search handles need FindClose; CloseHandle is not valid for them, hence a kind apart from files.
struct FindHandleTraits {
  using pointer = HANDLE;
  static pointer Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(pointer h) noexcept { ::FindClose(h); }
};
struct LocalMemTraits {
  using pointer = HLOCAL;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::LocalFree(h); }
};
// With flag 0 the store's memory stays until certificate contexts still in use are freed.
struct CertStoreTraits {
  using pointer = HCERTSTORE;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::CertCloseStore(h, 0); }
};
struct CertContextTraits {
  using pointer = PCCERT_CONTEXT;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::CertFreeCertificateContext(h); }
};
struct CertChainTraits {
  using pointer = PCCERT_CHAIN_CONTEXT;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::CertFreeCertificateChain(h); }
};
struct CryptMsgTraits {
  using pointer = HCRYPTMSG;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::CryptMsgClose(h); }
};
// FreeSid fits only SIDs from the function named here; SIDs returned in LocalAlloc memory belong
// in LocalMemTraits.
struct SidTraits {  // AllocateAndInitializeSid
  using pointer = PSID;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::FreeSid(h); }
};

struct CoTaskStringTraits {  // SHGetKnownFolderPath, StringFromCLSID
  using pointer = wchar_t*;
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::CoTaskMemFree(h); }
};

using UniqueHandle = UniqueHandleT<KernelHandleTraits>;
using UniqueFile = UniqueHandleT<FileHandleTraits>;
using UniqueRegKey = UniqueHandleT<RegKeyTraits>;
using UniqueServiceHandle = UniqueHandleT<ServiceHandleTraits>;
using UniqueCryptProv = UniqueHandleT<CryptProvTraits>;
using UniqueCryptKey = UniqueHandleT<CryptKeyTraits>;
using UniqueCryptHash = UniqueHandleT<CryptHashTraits>;
using UniqueModule = UniqueHandleT<ModuleTraits>;
using UniqueFindHandle = UniqueHandleT<FindHandleTraits>;
using UniqueLocalMem = UniqueHandleT<LocalMemTraits>;
using UniqueCertStore = UniqueHandleT<CertStoreTraits>;
using UniqueCertContext = UniqueHandleT<CertContextTraits>;
using UniqueCertChain = UniqueHandleT<CertChainTraits>;
using UniqueCryptMsg = UniqueHandleT<CryptMsgTraits>;
using UniqueSid = UniqueHandleT<SidTraits>;
using UniqueCoTaskString = UniqueHandleT<CoTaskStringTraits>;

}  // namespace Halden
