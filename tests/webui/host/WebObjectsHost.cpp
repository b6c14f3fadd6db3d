// A small program that hosts the web objects library: creates the class
// named by its argument (0 root, 1 registry, 2 file, 3 system) in-process
// and exits with the creation's HRESULT. Built signed and unsigned.
#include <windows.h>
#include <objbase.h>

#include <cwchar>

#include "ZyrWebObjects.h"
#include "ZyrWebObjects_i.c"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return E_INVALIDARG;
  const CLSID* classes[] = {&CLSID_ZyrWebObjects, &CLSID_YXRegistry, &CLSID_ZYRFile, &CLSID_YXSystem};
  const long index = wcstol(argv[1], nullptr, 10);
  if (index < 0 || index > 3) return E_INVALIDARG;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return E_UNEXPECTED;
  IDispatch* object = nullptr;
  const HRESULT hr =
      CoCreateInstance(*classes[index], nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
  if (object != nullptr) object->Release();
  CoUninitialize();
  return hr;
}
