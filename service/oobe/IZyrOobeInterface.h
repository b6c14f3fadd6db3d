#pragma once
// IZyrOobeInterface: one detector of the end of Windows' out-of-box
// experience. Start answers at once by setting the caller's manual-reset event
// when OOBE is already over, else arms a one-shot wake-up that sets the same
// event; the caller then asks IsOobeComplete again and calls Start again when
// it is still false. Stop must come before destruction.

#include <windows.h>

class IZyrOobeInterface {
 public:
  virtual DWORD Start(HANDLE* event) = 0;
  virtual DWORD Stop() = 0;
  virtual BOOL IsOobeComplete() = 0;
  virtual ~IZyrOobeInterface() = default;
};
