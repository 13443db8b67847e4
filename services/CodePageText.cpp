/*
 * Converts text between UTF-16 and byte strings in a given code page, and applies that conversion
 * to a Variant's text values. WideToAnsi and AnsiToWide fall back to the UTF-8 conversion when the
 * code-page conversion yields nothing. convert copies an array value and walks the copy with
 * convertArray, which descends into nested arrays only inside one-dimensional arrays.
 */
#include "services/CodePageText.h"

#include <exception>

#include "platform/CodePage.h"
#include "services/Logs.h"

namespace kv {

std::string WideToAnsi(std::u16string_view text, unsigned codePage) {
  if (text.empty()) return {};
  std::string out = wideToMultiByte(codePage, text);
  // The input is not empty here, so an empty result means the code page gave nothing, and the
  // UTF-8 bytes are used instead.
  if (out.empty()) out = utf16ToUtf8(text);
  return out;
}

std::u16string AnsiToWide(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  std::u16string out = multiByteToWide(codePage, bytes);
  if (out.empty()) out = utf8ToUtf16(bytes);
  return out;
}

namespace {

enum class Direction { ToAnsi, ToWide };

bool convertible(const Variant& v, Direction dir) {
  return dir == Direction::ToAnsi ? v.type() == VarType::WideText : v.type() == VarType::Text;
}

Variant convertScalar(const Variant& v, Direction dir, unsigned cp) {
  if (dir == Direction::ToAnsi) return Variant(WideToAnsi(v.wideText(), cp));
  return Variant(AnsiToWide(v.text(), cp));
}

void convertArray(Variant& v, Direction dir, unsigned cp) {
  VariantArray& a = v.arrayData();
  for (Variant& item : a.items) {
    // Nested arrays are walked only inside a one-dimensional array; in an array of more dimensions
    // each element is only checked for convertibility.
    if (a.dims == 1 && item.isArray())
      convertArray(item, dir, cp);
    else if (convertible(item, dir))
      item = convertScalar(item, dir, cp);
  }
}

Variant convert(const Variant& value, Direction dir, unsigned cp) {
  // Empty and null values are returned as they are, before any copy is made.
  if (value.isEmptyOrNull()) return value;
  try {
    if (value.isArray()) {
      Variant copy(value);
      convertArray(copy, dir, cp);
      return copy;
    }
    // A single text string counts as text to convert for the way to bytes too:
    // it is UTF-8 and goes out in the code page.
    if (dir == Direction::ToAnsi && value.type() == VarType::Text)
      return Variant(WideToAnsi(utf8ToUtf16(value.text()), cp));
    if (convertible(value, dir)) return convertScalar(value, dir, cp);
    return value;
  } catch (const std::exception& e) {
    // The log line carries a prefix that depends on the direction and the exception text; the
    // caller gets the unconverted value.
    WriteAlertLog("libstrs",
                  std::string(dir == Direction::ToAnsi ? "LINE[2735] " : "LINE[115] ") + e.what(),
                  "D");
    return value;
  }
}

}  // namespace

Variant VariantToAnsi(const Variant& value, unsigned codePage) {
  return convert(value, Direction::ToAnsi, codePage);
}

Variant VariantToWide(const Variant& value, unsigned codePage) {
  return convert(value, Direction::ToWide, codePage);
}

}  // namespace kv
