#pragma once
// The trust check of the program that hosts this library: 0 when the
// executable of the current process carries a trusted signature, 1627 when
// its path cannot be read, else the result of CheckFileSignature.

int VerifyHostProcessSignature();
