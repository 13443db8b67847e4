#pragma once
// Rounding and comparison of amounts, time spans ("hhh:nn:ss"), and two
// variant helpers.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Variant.h"

namespace kv {

// Rounds half away from zero at `decimals` places, on the value's shortest
// decimal form (so 2.675 gives 2.68 although its double is 2.67499...).
double RoundTo(int decimals, double value);
// 0 when equal within 1e-10 on their shortest decimal forms, -1 when a < b,
// 1 when a > b.
int CompareAmount(double a, double b);
// [seconds, span text] of t1 + sign * t2; [0, "000:00:00"] when either text is
// not a span or the sign is not 1 or -1.
Variant AddTimeSpans(std::string_view t1, std::string_view t2, int sign);
// "-hhhh:nn:ss" ("%.4d" hours); 0 gives "0000:00:00".
std::string SecondsToSpan(int64_t seconds);

inline Variant IifVariant(bool flag, const Variant& a, const Variant& b) { return flag ? a : b; }
inline bool IsEmptyOrNull(const Variant& v) { return v.isEmptyOrNull(); }

}  // namespace kv
