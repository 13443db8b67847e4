/*
 * Checks decimal rounding, tolerant amount comparison, conversion between seconds and
 * hour:minute:second spans, and two small Variant helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/NumberUtils.h"

using namespace kv;

// RoundTo rounds on the decimal form, not the binary value, so 2.675 and 1.005 round up although
// their doubles lie just below the half. Halves go away from zero, a digit count of -1 acts like 0
// for 1.6, results never carry a negative zero, and NaN passes through.
TEST(RoundTo, HalfAwayFromZeroOnTheDecimalForm) {
  struct {
    int n;
    double value, expected;
  } cases[] = {
      {2, 2.675, 2.68},     {0, -0.5, -1}, {0, 0.5, 1},        {2, 1.005, 1.01},
      {2, -1.005, -1.01},   {1, 0.04, 0},  {3, 1.0005, 1.001}, {0, 2.5, 3},
      {2, 123.456, 123.46}, {-1, 1.6, 2},  {4, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTo(c.n, c.value), c.expected) << c.value << " " << c.n;
  EXPECT_FALSE(std::signbit(RoundTo(2, 0.0)));
  EXPECT_FALSE(std::signbit(RoundTo(1, -0.04)));
  EXPECT_TRUE(std::isnan(RoundTo(2, std::nan(""))));
}

// A difference of 1e-11 counts as equal while 1e-9 does not; otherwise the result is -1 or 1 by
// order.
TEST(CompareAmount, ToleranceAndOrder) {
  EXPECT_EQ(CompareAmount(0.1 + 0.2, 0.3), 0);
  EXPECT_EQ(CompareAmount(1.0, 1.0 + 1e-11), 0);
  EXPECT_EQ(CompareAmount(1.0, 1.0 + 1e-9), -1);
  EXPECT_EQ(CompareAmount(2, 1), 1);
  EXPECT_EQ(CompareAmount(-2, 1), -1);
}

// Hours are padded to at least four digits and grow past that, a negative span gets a leading '-',
// and even the minimum int64 yields text starting with '-'.
TEST(TimeSpans, SecondsToSpan) {
  EXPECT_EQ(SecondsToSpan(0), "0000:00:00");
  EXPECT_EQ(SecondsToSpan(-3661), "-0001:01:01");
  EXPECT_EQ(SecondsToSpan(2670), "0000:44:30");
  EXPECT_EQ(SecondsToSpan(36000000), "10000:00:00");
  EXPECT_EQ(SecondsToSpan(std::numeric_limits<int64_t>::min()).substr(0, 1), "-");
}

// AddTimeSpans returns signed seconds and span text, sign 1 adding t2 and -1 subtracting it. For
// example 1:30:00 minus 0:45:30 is 5400 - 2730 = 2670, shown as 0000:44:30. Inputs are trimmed and
// must be at least 8 characters with three non-empty numeric fields. Any bad input, a sign other
// than 1 or -1, or too many hours gives 0 and "000:00:00".
TEST(TimeSpans, AddTimeSpans) {
  struct {
    const char* t1;
    const char* t2;
    int sign;
    long long seconds;
    const char* text;
  } cases[] = {
      {"001:30:00", "000:45:30", -1, 2670, "0000:44:30"},
      {"001:30:00", "000:45:30", 1, 8130, "0002:15:30"},
      {"000:00:10", "000:00:20", -1, -10, "-0000:00:10"},
      {" 01:00:00 ", "00:00:01", 1, 3601, "0001:00:01"},
      {"001:3a:00", "000:45:30", 1, 0, "000:00:00"},  // a letter
      {"001:30:00", "000:45:3b", 1, 0, "000:00:00"},
      {"1:30:00", "000:45:30", 1, 0, "000:00:00"},  // shorter than 8
      {"001:30:00:00", "000:45:30", 1, 0, "000:00:00"},
      {"0001::000", "000:45:30", 1, 0, "000:00:00"},  // an empty field
      {"001:30:00", "000:45:30", 2, 0, "000:00:00"},  // bad sign
      {"99999999999:00:00", "000:00:00", 1, 0, "000:00:00"},
  };
  for (const auto& c : cases) {
    Variant r = AddTimeSpans(c.t1, c.t2, c.sign);
    ASSERT_EQ(r.elementCount(), 2);
    EXPECT_EQ(r[0].toInt(), c.seconds) << c.t1 << " " << c.t2;
    EXPECT_EQ(r[1].toString(), c.text) << c.t1 << " " << c.t2;
  }
}

// IsEmptyOrNull holds only for the empty and Null variants; an empty string and zero count as
// values.
TEST(VariantHelpers, IifAndEmpty) {
  EXPECT_EQ(IifVariant(true, Variant(1), Variant("b")).toInt(), 1);
  EXPECT_EQ(IifVariant(false, Variant(1), Variant("b")).toString(), "b");
  EXPECT_TRUE(IsEmptyOrNull(Variant()));
  EXPECT_TRUE(IsEmptyOrNull(Variant(Null)));
  EXPECT_FALSE(IsEmptyOrNull(Variant("")));
  EXPECT_FALSE(IsEmptyOrNull(Variant(0)));
}
