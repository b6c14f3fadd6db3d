#pragma once
// Owner of one COM interface reference. Copies add a reference, the owner
// releases its reference when it goes; Attach takes over a reference without
// adding one and Detach hands it back without releasing it.

#include <objbase.h>

#include <cstddef>
#include <utility>

namespace Zyr {

template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Adds a reference of its own; the caller keeps its reference.
  explicit ComPtr(T* pointer) noexcept : pointer_(pointer) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.pointer_) {}
  ComPtr(ComPtr&& other) noexcept : pointer_(other.Detach()) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) noexcept {
    // Add before releasing: other may hold the last reference to what this
    // holds, or be this.
    T* pointer = other.pointer_;
    if (pointer != nullptr) pointer->AddRef();
    Attach(pointer);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  T* Get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // Releases the held reference.
  void Reset() noexcept {
    T* pointer = std::exchange(pointer_, nullptr);
    if (pointer != nullptr) pointer->Release();
  }
  // Takes over a reference (no AddRef); releases what was held.
  void Attach(T* pointer) noexcept {
    T* old = std::exchange(pointer_, pointer);
    if (old != nullptr) old->Release();
  }
  // Hands the reference to the caller (no Release).
  T* Detach() noexcept { return std::exchange(pointer_, nullptr); }

  // For out-parameters: releases what is held and returns the slot.
  T** Put() noexcept {
    Reset();
    return &pointer_;
  }
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

  // A new reference for an out-parameter of the caller's own caller.
  HRESULT CopyTo(T** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = pointer_;
    if (pointer_ != nullptr) pointer_->AddRef();
    return S_OK;
  }

  HRESULT QueryInterface(REFIID iid, void** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (pointer_ == nullptr) return E_POINTER;
    return pointer_->QueryInterface(iid, out);
  }
  template <typename U>
  HRESULT As(ComPtr<U>* out) const noexcept {
    if (out == nullptr) return E_POINTER;
    return QueryInterface(__uuidof(U), out->PutVoid());
  }
  template <typename U>
  HRESULT As(REFIID iid, ComPtr<U>* out) const noexcept {
    if (out == nullptr) return E_POINTER;
    return QueryInterface(iid, out->PutVoid());
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace Zyr
