/*
 * Encodes bytes as Base64, three at a time, and adds each line break lazily.
 */
#include "Base64Text.h"

#include "WebUiConstants.h"

std::string Base64Text(const BYTE* data, size_t length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  size_t lineChars = 0;
  auto put = [&](char c) {
    // Breaking before the 77th character, not after the 76th, leaves no CR LF at the end.
    if (lineChars == WebUi::kBase64LineChars) {
      text += "\r\n";
      lineChars = 0;
    }
    text += c;
    ++lineChars;
  };
  for (size_t i = 0; i < length; i += 3) {
    const size_t left = length - i;
    // The single byte 0x4D gives 0x4D0000, sextets 19 and 16, so the text is TQ==.
    const unsigned value = (static_cast<unsigned>(data[i]) << 16) |
                           (left > 1 ? static_cast<unsigned>(data[i + 1]) << 8 : 0u) |
                           (left > 2 ? static_cast<unsigned>(data[i + 2]) : 0u);
    put(kAlphabet[(value >> 18) & 0x3F]);
    put(kAlphabet[(value >> 12) & 0x3F]);
    put(left > 1 ? kAlphabet[(value >> 6) & 0x3F] : '=');
    put(left > 2 ? kAlphabet[value & 0x3F] : '=');
  }
  return text;
}
