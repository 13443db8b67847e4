/*
 * Rounds and compares amounts on their shortest decimal text instead of their raw binary value.
 * Also converts between second counts and "hours:minutes:seconds" span text.
 */
#include "services/NumberUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "services/TextUtils.h"

namespace kv {

namespace {
// The value is sent through floatToText's text and parsed back. Later steps see the number that
// text denotes.
double viaShortestText(double v) {
  std::string t = floatToText(v);
  return std::strtod(t.c_str(), nullptr);
}
}  // namespace

double RoundTo(int decimals, double value) {
  if (!std::isfinite(value)) return value;
  // decimals is clamped to the range 0..15.
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  double v = viaShortestText(value);
  // The nudge makes a decimal half that the double holds just below .5 round up.
  v += v > 0 ? 1e-12 : -1e-12;
  char buf[400];
  // %.*f rounds the nudged value. 2.675 to 2 places becomes 2.675000000001 and prints "2.68".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  double r = std::strtod(buf, nullptr);
  return r == 0 ? 0.0 : r;  // no "-0" from the nudge
}

int CompareAmount(double a, double b) {
  double x = viaShortestText(a), y = viaShortestText(b);
  // Differences below 1e-10 count as equal.
  if (std::fabs(x - y) < 1e-10) return 0;
  return x < y ? -1 : 1;
}

std::string SecondsToSpan(int64_t seconds) {
  // Negating in unsigned arithmetic keeps the most negative int64_t from overflowing.
  uint64_t abs = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  char buf[64];
  // Hours take at least four digits. For example, -3725 gives "-0001:02:05".
  std::snprintf(buf, sizeof buf, "%s%.4llu:%.2u:%.2u", seconds < 0 ? "-" : "",
                static_cast<unsigned long long>(abs / 3600), static_cast<unsigned>(abs / 60 % 60),
                static_cast<unsigned>(abs % 60));
  return buf;
}

namespace {
bool spanSeconds(std::string_view text, int64_t& seconds) {
  std::string t = Trim(text);
  // The text must have at least 8 characters, exactly three ':'-separated fields, and only digits
  // and colons, so signed text is refused. "001:02:05" gives 3725.
  if (t.size() < 8 || CountFields(t, ":") != 3) return false;
  for (char c : t)
    if ((c < '0' || c > '9') && c != ':') return false;
  int64_t parts[3];
  for (int i = 0; i < 3; ++i) {
    auto v = ParseInt(Trim(GetField(t, ":", i + 1)));
    if (!v) return false;
    parts[i] = *v;
  }
  seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return true;
}
}  // namespace

Variant AddTimeSpans(std::string_view t1, std::string_view t2, int sign) {
  int64_t s1 = 0, s2 = 0;
  if (!spanSeconds(t1, s1) || !spanSeconds(t2, s2) || (sign != 1 && sign != -1))
    return Variant::arrayOf({Variant(0), Variant("000:00:00")});
  // A negative total is allowed and formatted with a leading "-".
  int64_t total = s1 + sign * s2;
  return Variant::arrayOf({Variant(static_cast<long long>(total)), Variant(SecondsToSpan(total))});
}

}  // namespace kv
