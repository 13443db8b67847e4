/*
 * Tests text conversion between wide strings and code page bytes, and the Variant conversions
 * built on it. Those convert text inside one-dimensional arrays at any depth, convert only the
 * direct cells of two-dimensional arrays, and pass numbers, Null and Empty through unchanged.
 */
#include <gtest/gtest.h>

#include "services/CodePageText.h"

using namespace kv;

TEST(CodePageText, WideAndAnsi) {
  EXPECT_EQ(WideToAnsi(u"中文", 936), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(AnsiToWide("\xD6\xD0\xCE\xC4", 936), u"中文");
  // Code page 0 and 65001 give the same bytes as the UTF-8 source literal.
  EXPECT_EQ(WideToAnsi(u"中文", 0), "中文");
  EXPECT_EQ(AnsiToWide("中文", 65001), u"中文");
  // An unknown code page falls back to the process conversion.
  EXPECT_EQ(WideToAnsi(u"中文", 4242), "中文");
  EXPECT_EQ(AnsiToWide("中文", 4242), u"中文");
  EXPECT_EQ(WideToAnsi(u"", 936), "");
  EXPECT_EQ(AnsiToWide("", 936), u"");
}

// Arrays are walked into nested arrays; numbers and Null come back as they were, and the result is
// a new value.
TEST(CodePageText, VariantToAnsiWalksArrays) {
  Variant inner = Variant::arrayOf({Variant(u"文"), Variant(7)});
  Variant v = Variant::arrayOf({Variant(u"中"), Variant(1.5), inner, Variant(Null)});
  Variant r = VariantToAnsi(v, 936);
  EXPECT_EQ(r[0].type(), VarType::Text);
  EXPECT_EQ(r[0].text(), "\xD6\xD0");
  EXPECT_EQ(r[1].toFloat(), 1.5);
  EXPECT_EQ(r[2][0].text(), "\xCE\xC4");
  EXPECT_EQ(r[2][1].toInt(), 7);
  EXPECT_TRUE(r[3].isNull());
  // The argument is not changed.
  EXPECT_EQ(v[0].type(), VarType::WideText);

  // Back again.
  Variant w = VariantToWide(r, 936);
  EXPECT_EQ(w[0].wideText(), u"中");
  EXPECT_EQ(w[2][0].wideText(), u"文");
}

// Unlike the one-dimensional case, an array held in a cell keeps its wide text.
TEST(CodePageText, TwoDimensionalArraysConvertOnlyTheirOwnElements) {
  Variant grid = Variant::array2(0, 1, 0, 1);
  grid.at(0, 0) = Variant(u"中");
  grid.at(0, 1) = Variant::arrayOf({Variant(u"文")});
  grid.at(1, 0) = Variant(3);
  grid.at(1, 1) = Variant(u"A");
  Variant r = VariantToAnsi(grid, 936);
  EXPECT_EQ(r.at(0, 0).text(), "\xD6\xD0");
  EXPECT_EQ(r.at(0, 1)[0].type(), VarType::WideText);  // nested: not visited
  EXPECT_EQ(r.at(1, 0).toInt(), 3);
  EXPECT_EQ(r.at(1, 1).text(), "A");
}

TEST(CodePageText, SingleValues) {
  // Empty stays Empty and Null stays Null.
  EXPECT_TRUE(VariantToAnsi(Variant(), 936).isEmpty());
  EXPECT_TRUE(VariantToWide(Variant(Null), 936).isNull());
  EXPECT_EQ(VariantToAnsi(Variant(u"中"), 936).text(), "\xD6\xD0");
  // A single UTF-8 text goes out in the code page too.
  EXPECT_EQ(VariantToAnsi(Variant("中"), 936).text(), "\xD6\xD0");
  EXPECT_EQ(VariantToWide(Variant(std::string("\xD6\xD0")), 936).wideText(), u"中");
  EXPECT_EQ(VariantToWide(Variant(5), 936).toInt(), 5);
  // The unknown code page 4242 falls back as in WideAndAnsi.
  EXPECT_EQ(VariantToAnsi(Variant(u"x"), 4242).text(), "x");
}
