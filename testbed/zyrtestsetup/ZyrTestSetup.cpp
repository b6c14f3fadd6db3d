// Test set-up tool: prepares the test prefix.
//   zyrtestsetup installroot <file.cer>   adds a DER certificate to the machine ROOT store
//   zyrtestsetup desktop <ready-file>     holds the prefix's desktop until the server ends
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "system/UniqueHandle.h"

namespace {

int ReadFileBytes(const wchar_t* path, std::vector<BYTE>* bytes) {
  Halden::UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return static_cast<int>(GetLastError());
  DWORD size = GetFileSize(file.Get(), nullptr);
  bytes->resize(size);
  DWORD read = 0;
  if (!ReadFile(file.Get(), bytes->data(), size, &read, nullptr) || read != size) return ERROR_READ_FAULT;
  return 0;
}

int InstallRoot(const wchar_t* path) {
  std::vector<BYTE> der;
  int error = ReadFileBytes(path, &der);
  if (error != 0) {
    fwprintf(stderr, L"cannot read %ls: %d\n", path, error);
    return 2;
  }
  // Wine keeps an added certificate only once the store is closed.
  Halden::UniqueCertStore store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                              CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
  if (!store) {
    fwprintf(stderr, L"cannot open the ROOT store: %lu\n", GetLastError());
    return 3;
  }
  if (!CertAddEncodedCertificateToStore(store.Get(), X509_ASN_ENCODING, der.data(),
                                        static_cast<DWORD>(der.size()),
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    fwprintf(stderr, L"cannot add the certificate: 0x%08lX\n", GetLastError());
    return 4;
  }
  wprintf(L"root installed\n");
  return 0;
}

// Wine starts the desktop process on the first window call of a prefix and
// hands it that caller's error output; while any program holds the desktop it
// keeps that output open. Held by this tool, started away from every pipe, the
// desktop never keeps a test's output open after the test has ended.
int HoldDesktop(const wchar_t* readyFile) {
  if (GetDesktopWindow() == nullptr) return 2;
  Halden::UniqueFile ready(CreateFileW(readyFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!ready) return 3;
  ready.Reset();
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"installroot") return InstallRoot(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"desktop") return HoldDesktop(argv[2]);
  fwprintf(stderr, L"usage: zyrtestsetup installroot <file.cer> | desktop <ready-file>\n");
  return 1;
}
