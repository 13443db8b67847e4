/*
 * Helpers for UTF-8 text: padding that counts code points rather than bytes, splitting and
 * counting fields around a delimiter of any length, consuming a string head by head, zero-padded
 * numbers, ASCII-only case folding, literal replacement, trimming and strict integer parsing. Each
 * function is free and keeps no state. PadLeft and PadRight measure width through CharCount, and
 * ReplaceAll uses SameTextAscii and Trim. Inputs arrive as string_view and results are new
 * strings, except SplitHead, which also shortens its argument.
 */
#include "services/TextUtils.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace kv {

size_t CharCount(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string PadLeft(std::string_view text, int width, char pad) {
  size_t len = CharCount(text);
  // Width is in characters: "ab" at width 5 gets three pads, "   ab"; text already as wide as or
  // wider than width is returned whole, never cut.
  if (width <= 0 || len >= static_cast<size_t>(width)) return std::string(text);
  std::string out(static_cast<size_t>(width) - len, pad);
  out.append(text);
  return out;
}

std::string PadRight(std::string_view text, int width, char pad) {
  size_t len = CharCount(text);
  std::string out(text);
  if (width > 0 && len < static_cast<size_t>(width))
    out.append(static_cast<size_t>(width) - len, pad);
  return out;
}

std::string GetField(std::string_view text, std::string_view delimiter, int n) {
  if (n < 1) return {};
  // An empty delimiter cannot split anything, so the whole text is field 1 and there is no other
  // field.
  if (delimiter.empty()) return n == 1 ? std::string(text) : std::string();
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    size_t p = text.find(delimiter, start);
    if (p == std::string_view::npos) return {};
    // The scan resumes after the whole delimiter: "a,b,c" with n = 2 starts at 2 and ends at the
    // comma at 3, giving "b".
    start = p + delimiter.size();
  }
  size_t end = text.find(delimiter, start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

int CountFields(std::string_view text, std::string_view delimiter) {
  if (text.empty()) return 0;
  if (delimiter.empty()) return 1;
  int count = 1;
  // Matches never overlap because the search skips the found delimiter: "a,,b" counts 3, "a,"
  // counts 2 and "aaa" with "aa" counts 2.
  for (size_t p = text.find(delimiter); p != text.npos;
       p = text.find(delimiter, p + delimiter.size()))
    ++count;
  return count;
}

std::string SplitHead(std::string& text, std::string_view delimiter) {
  // An empty delimiter is treated as not found, so the whole text becomes the head.
  size_t p = delimiter.empty() ? std::string::npos : text.find(delimiter);
  std::string head;
  if (p == std::string::npos) {
    head.swap(text);
    text.clear();
    return head;
  }
  head = text.substr(0, p);
  text.erase(0, p + delimiter.size());
  return head;
}

std::string ZeroPad(int64_t value, int width) {
  char buf[96];
  // The width is clamped to 0..64 so at most 64 digits plus a sign fit in buf; -5 at width 3 gives
  // "-005", and by printf's rules value 0 at width 0 gives "".
  if (width < 0) width = 0;
  if (width > 64) width = 64;
  std::snprintf(buf, sizeof buf, "%.*lld", width, static_cast<long long>(value));
  return buf;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a–z are folded, so bytes of multi-byte characters must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                       bool trim) {
  std::string out;
  if (from.empty() || SameTextAscii(from, to)) {
    out = text;
  } else {
    out.reserve(text.size());
    size_t start = 0;
    // Each search restarts in the source after the previous match, so inserted text is never
    // scanned again: "aa" with "a" -> "ba" gives "baba".
    for (size_t p = text.find(from); p != text.npos; p = text.find(from, start)) {
      out.append(text.substr(start, p - start));
      out.append(to);
      start = p + from.size();
    }
    out.append(text.substr(start));
  }
  return trim ? Trim(out) : out;
}

bool IsLocalHost(std::string_view address) { return address == "127.0.0.1"; }

std::string ButtonCaption(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kCaptions[] = {
      {"Yes", "是(&Y)"},        {"No", "否(&N)"},      {"OK", "确定"},
      {"Cancel", "取消"},       {"Abort", "中断(&A)"}, {"Retry", "重试(&R)"},
      {"Ignore", "忽略(&I)"},   {"All", "全部(&A)"},   {"NoToAll", "全否(&o)"},
      {"YesToAll", "全是(&A)"}, {"Help", "帮助(&H)"},
  };
  for (const auto& [n, caption] : kCaptions)
    if (n == name) return std::string(caption);
  return std::string(name);
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::optional<int> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Stopping once the magnitude passes INT_MAX + 1 keeps very long digit strings from
    // overflowing int64 while still letting "-2147483648" through; "2147483648" passes here and
    // fails the range check below.
    if (v > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
    return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace kv
