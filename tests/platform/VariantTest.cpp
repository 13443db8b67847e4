/*
 * Checks Variant's conversions to text, numbers and booleans, its array bounds and copying,
 * equality across kinds, and the UTF-8/UTF-16 helpers. A conversion that cannot succeed throws
 * VariantError, while toIntDef returns the given default instead.
 */
#include <gtest/gtest.h>

#include "platform/Variant.h"

using namespace kv;

namespace {

// Empty and Null both read as empty text, true reads as "True", and a small double uses the
// exponent form shown.
TEST(Variant, TextConversions) {
  struct Case {
    Variant v;
    const char* text;
  } cases[] = {
      {Variant(), ""},           {Variant(Null), ""},        {Variant(true), "True"},
      {Variant(-7), "-7"},       {Variant(2.5), "2.5"},      {Variant(1e-5), "1E-05"},
      {Variant("组件"), "组件"}, {Variant(u"元件"), "元件"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.toString(), c.text) << varTypeName(c.v.type());
}

// Text is trimmed before parsing, "$" means hex, and true converts to -1. Null, non-numeric text,
// an array and a value beyond the integer range all throw.
TEST(Variant, NumberConversionsAndTheirErrors) {
  EXPECT_EQ(Variant(" 42 ").toInt(), 42);
  EXPECT_EQ(Variant("$1F").toInt(), 31);
  EXPECT_EQ(Variant("2.5").toInt(), 2);  // banker's rounding, as the platform
  EXPECT_EQ(Variant("3.5").toInt(), 4);
  EXPECT_DOUBLE_EQ(Variant("1.25").toFloat(), 1.25);
  EXPECT_EQ(Variant().toInt(), 0);
  EXPECT_EQ(Variant(true).toInt(), -1);
  EXPECT_THROW(Variant("12a").toInt(), VariantError);
  EXPECT_THROW(Variant(Null).toInt(), VariantError);
  EXPECT_THROW(Variant::array(0, 1).toString(), VariantError);
  EXPECT_THROW(Variant(1e300).toInt(), VariantError);
  EXPECT_EQ(Variant("x").toIntDef(-1), -1);
  EXPECT_EQ(Variant(Null).toIntDef(5), 5);
  EXPECT_TRUE(Variant("TRUE").toBool());
  EXPECT_FALSE(Variant("0").toBool());
}

// Indexes outside the low..high range throw, and so does using two indexes on a one-dimensional
// array.
TEST(Variant, ArraysHaveBoundsAndCopyByValue) {
  Variant a = Variant::array(1, 3);
  EXPECT_EQ(a.lowBound(), 1);
  EXPECT_EQ(a.highBound(), 3);
  a[1] = "x";
  Variant b = a;
  b[1] = "y";
  EXPECT_EQ(a[1].toString(), "x");  // a copy is independent
  EXPECT_THROW(a[0], VariantError);
  EXPECT_THROW(a[4], VariantError);
  EXPECT_THROW(a.at(1, 1), VariantError);

  // A grid with bounds 0..1 by 0..0. redimPreserve(1) raises the last dimension's high bound to 1,
  // keeps the existing cells and leaves the new ones Empty.
  Variant g = Variant::array2(0, 1, 0, 0);
  g.at(0, 0) = "addr1";
  g.at(1, 0) = 211;
  g.redimPreserve(1);  // grow the last dimension, keep values
  g.at(0, 1) = "addr2";
  EXPECT_EQ(g.highBound(2), 1);
  EXPECT_EQ(g.at(0, 0).toString(), "addr1");
  EXPECT_EQ(g.at(1, 0).toInt(), 211);
  EXPECT_EQ(g.at(0, 1).toString(), "addr2");
  EXPECT_TRUE(g.at(1, 1).isEmpty());

  // An array built from no elements counts 0 and reports a high bound of -1.
  Variant empty = Variant::arrayOf({});
  EXPECT_EQ(empty.elementCount(), 0);
  EXPECT_EQ(empty.highBound(), -1);
}

// Narrow and wide text compare equal, and so do an integer and a float of the same value. The text
// "2" does not equal the number 2, and Empty is not Null.
TEST(Variant, EqualityAcrossTextAndNumberKinds) {
  EXPECT_TRUE(Variant("a") == Variant(u"a"));
  EXPECT_TRUE(Variant(2) == Variant(2.0));
  EXPECT_FALSE(Variant() == Variant(Null));
  EXPECT_FALSE(Variant("2") == Variant(2));
}

// Invalid bytes, a truncated sequence and a lone surrogate each become one replacement character.
TEST(Utf, RoundTripAndBadInput) {
  std::string s = "组件A\U0001F600";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(s)), s);
  EXPECT_EQ(utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
  EXPECT_EQ(utf8ToUtf16("\xE7\xBB"), std::u16string(1, 0xFFFD));  // truncated sequence
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");
}

}  // namespace
