#pragma once
// COwnedEvent: an unnamed manual-reset event that its holder owns. The error
// of a failed creation is kept (the handle is then null). Destruction resets
// the event, then closes it.

#include <windows.h>

#include "system/UniqueHandle.h"

class COwnedEvent {
 public:
  explicit COwnedEvent(bool initiallySignalled);
  COwnedEvent(const COwnedEvent&) = delete;
  COwnedEvent& operator=(const COwnedEvent&) = delete;
  ~COwnedEvent();

  // Null when the creation failed.
  HANDLE Get() const { return event_.Get(); }
  DWORD CreationError() const { return creationError_; }
  bool Set() const;
  bool Reset() const;

 private:
  Halden::UniqueHandle event_;
  DWORD creationError_ = 0;
};
