/*
 * Turns passwords into hex text and back. ScramblePassword rotates each byte right by its 1-based
 * position and writes two lower-case hex digits. UnscramblePassword reads hex pairs and rotates
 * them left by the same positions. An empty password is written as a marker text and read back as
 * empty. A decoded result that is not UTF-8 is reconverted from GBK.
 */
#include "services/PasswordScrambler.h"

#include <cstdio>
#include <stdexcept>

#include "platform/CodePage.h"
#include "platform/Variant.h"
#include "services/Logs.h"

namespace kv {

namespace {

// Shifts are taken mod 8, so positions 8 and 16 leave the byte unchanged. A shift of 0 returns the
// byte as is.
unsigned char rotateRight(unsigned char b, unsigned n) {
  n %= 8;
  return n ? static_cast<unsigned char>((b >> n) | (b << (8 - n))) : b;
}

unsigned char rotateLeft(unsigned char b, unsigned n) {
  n %= 8;
  return n ? static_cast<unsigned char>((b << n) | (b >> (8 - n))) : b;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte sequence counts as UTF-8 only when decoding and re-encoding it gives back the same bytes.
bool validUtf8(std::string_view s) { return utf16ToUtf8(multiByteToWide(kCodePageUtf8, s)) == s; }

}  // namespace

std::string ScramblePassword(std::string_view password) {
  std::string_view plain = password.empty() ? kEmptyPasswordMarker : password;
  std::string out;
  out.reserve(plain.size() * 2);
  unsigned position = 0;
  for (char c : plain) {
    char hex[4];
    // 'A' (0x41) at position 1 rotates to 0xA0 and is written "a0".
    std::snprintf(hex, sizeof hex, "%.2x", rotateRight(static_cast<unsigned char>(c), ++position));
    out += hex;
  }
  return out;
}

std::string UnscramblePassword(std::string_view scrambled) {
  std::string out;
  unsigned position = 0;
  // Positions count pairs, so each byte is rotated left by exactly the amount it was rotated
  // right.
  for (size_t i = 0; i < scrambled.size(); i += 2) {
    // The last piece may be a single digit; it still reads as a number.
    std::string_view pair = scrambled.substr(i, 2);
    int value = 0;
    for (char c : pair) {
      int d = hexDigit(c);
      if (d < 0) {
        // Decoding stops at the first non-hex character. An error report is written, and the error
        // marker is returned instead of a partial password.
        std::invalid_argument error("'" + std::string(pair) + "' is not a valid hexadecimal value");
        WriteErrorReport(&error, "", "解析 Sa 时发生错误!");
        return std::string(kPasswordError);
      }
      value = value * 16 + d;
    }
    out.push_back(static_cast<char>(rotateLeft(static_cast<unsigned char>(value), ++position)));
  }
  // The marker decodes back to an empty password.
  if (out == kEmptyPasswordMarker) return {};
  if (!validUtf8(out)) {
    std::string converted = utf16ToUtf8(multiByteToWide(kCodePageGbk, out));
    // When the GBK conversion is empty, the raw bytes are returned.
    if (!converted.empty()) return converted;
  }
  return out;
}

}  // namespace kv
