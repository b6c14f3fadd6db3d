#pragma once
// Base64 of bytes (standard alphabet, "=" padding) with a CR LF after every
// 76 characters and none after the last line.

#include <windows.h>

#include <string>

std::string Base64Text(const BYTE* data, size_t length);
