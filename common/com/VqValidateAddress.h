#pragma once
// The caller check of the framework's in-process servers: is the code at an
// address part of a module of this process that passes the trust check?

// 0 when the module of this process that contains address passes
// CheckFileSignature; otherwise the check's non-zero result (5 untrusted,
// 87 when no module contains the address, so that no path is checked).
int VqValidateAddress(const void* address);
