/*
 * Expands %-placeholders in a message text using the caller's values. FormatMessage scans the text
 * and reads each placeholder's index, flag, width and precision. It then hands the conversion to
 * formatOne and pads the result with pad. A placeholder with no argument, or one whose conversion
 * fails, is copied through unchanged. An unindexed placeholder takes the argument after the last
 * one used.
 */
#include "services/MessageFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kv {
namespace {

// Bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted. So "用量" counts as 2, and a
// width of 5 adds 3 spaces.
std::string pad(std::string s, int width, bool left) {
  if (width <= 0) return s;
  // Width counts characters, not bytes, so Chinese texts line up.
  int chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  if (chars >= width) return s;
  std::string fill(static_cast<size_t>(width - chars), ' ');
  return left ? s + fill : fill + s;
}

bool formatOne(char conv, int precision, const Variant& v, std::string& out) {
  char buf[512];
  // Letters are matched without case, so "%D" acts as "%d".
  switch (std::tolower(static_cast<unsigned char>(conv))) {
    case 's': {
      out = v.toString();
      // Precision cuts the text to that many bytes: "%.3s" of "abcdef" gives "abc".
      if (precision >= 0 && static_cast<size_t>(precision) < out.size()) out.resize(precision);
      return true;
    }
    case 'd':
    case 'u': {
      if (!v.isNumeric() && !v.isText()) return false;
      std::string t = v.toString();
      long long n = 0;
      // Text must be a whole decimal integer. "42" gives 42, while "42a" or "" is refused, so the
      // placeholder stays as written.
      if (v.isText()) {
        char* end = nullptr;
        n = std::strtoll(t.c_str(), &end, 10);
        if (t.empty() || *end) return false;
      } else {
        n = v.toInt();
      }
      std::snprintf(buf, sizeof buf, "%lld", n);
      out = buf;
      // For integers, precision is a minimum digit count: 7 with "%.3d" gives "007".
      if (precision > 0 && out.size() < static_cast<size_t>(precision))
        out = std::string(precision - out.size(), '0') + out;
      return true;
    }
    case 'x': {
      if (!v.isNumeric()) return false;
      // Hex output is the upper-case form of the value as an unsigned 64-bit number, so -1 prints
      // as sixteen F's.
      std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v.toInt()));
      out = buf;
      return true;
    }
    case 'f':
    case 'e':
    case 'g':
    case 'n':
    case 'm': {
      if (!v.isNumeric()) return false;
      // Precision defaults to 2 and is capped at 30. "n" and "m" print as fixed-point, so 3.14159
      // with "%n" gives "3.14".
      int p = precision >= 0 ? std::min(precision, 30) : 2;
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(conv)));
      if (c == 'n' || c == 'm') c = 'f';
      // The spec "%.*<letter>" takes its precision from the argument list.
      char spec[8] = {'%', '.', '*', c, 0};
      std::snprintf(buf, sizeof buf, spec, p, v.toFloat());
      out = buf;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string FormatMessage(std::string_view format, const std::vector<Variant>& args) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // "%%" emits one percent sign and uses no argument.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // %[index:][-][width][.precision]conv
    size_t j = i + 1;
    // Reading stops at the first non-digit, or once n reaches 10000. The lambda returns whether
    // any digit was read.
    auto number = [&](int& n) {
      bool any = false;
      n = 0;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])) &&
             n < 10000) {
        n = n * 10 + (format[j] - '0');
        ++j;
        any = true;
      }
      return any;
    };
    size_t index = next;
    int n = 0;
    size_t save = j;
    // Digits are an index only when a ':' follows them; otherwise j rewinds so they are read again
    // as the width. So "%1:s" uses args[1], and "%5s" means width 5.
    if (number(n) && j < format.size() && format[j] == ':') {
      index = static_cast<size_t>(n);
      ++j;
    } else {
      j = save;
    }
    bool left = false;
    if (j < format.size() && format[j] == '-') {
      left = true;
      ++j;
    }
    int width = 0;
    number(width);
    int precision = -1;
    if (j < format.size() && format[j] == '.') {
      ++j;
      number(precision);
    }
    // A placeholder cut off by the end of the text is copied from its '%' to the end.
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    char conv = format[j];
    std::string piece;
    if (index < args.size() && formatOne(conv, precision, args[index], piece)) {
      out += pad(std::move(piece), width, left);
      // Later unindexed placeholders continue from index+1. A failed placeholder leaves next
      // unchanged.
      next = index + 1;
    } else {
      out.append(format.substr(i, j + 1 - i));
    }
    i = j + 1;
  }
  return out;
}

}  // namespace kv
