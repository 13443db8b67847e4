/*
 * Checks padding by character count, delimited field access, head splitting, zero padding, pattern
 * replacement, fixed caption lookups and strict integer parsing.
 */
#include <gtest/gtest.h>

#include "services/TextUtils.h"

using namespace kv;

// Text already as wide as the width or wider, and any negative width, leave the text unchanged;
// the default fill is a space.
TEST(TextUtils, Padding) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("abc", 2), "abc");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("abcd", 4), "abcd");
  // Width counts characters, not UTF-8 bytes.
  EXPECT_EQ(PadLeft("中文", 4), "  中文");
  EXPECT_EQ(PadRight("中", -1), "中");
}

// GetField numbers fields from 1 and gives an empty string for 0 or past the end. Empty fields
// between separators count, an empty delimiter makes the whole text one field, and multi-character
// delimiters match as a unit. CountFields gives 0 for empty text and n+1 for n separators, so ';;'
// has 3.
TEST(TextUtils, Fields) {
  struct {
    const char* text;
    const char* delim;
    int n;
    const char* field;
  } cases[] = {
      {"a;b;c", ";", 1, "a"}, {"a;b;c", ";", 3, "c"},    {"a;b;c", ";", 4, ""},
      {"a;b;c", ";", 0, ""},  {"a||b||c", "||", 2, "b"}, {";x", ";", 1, ""},
      {"a;", ";", 2, ""},     {"abc", "", 1, "abc"},     {"", ";", 1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetField(c.text, c.delim, c.n), c.field) << c.text << " " << c.n;
  EXPECT_EQ(CountFields("a;b;c", ";"), 3);
  EXPECT_EQ(CountFields("", ";"), 0);
  EXPECT_EQ(CountFields("abc", ";"), 1);
  EXPECT_EQ(CountFields(";;", ";"), 3);
  EXPECT_EQ(CountFields("a||b", "||"), 2);
}

// SplitHead returns the text before the first delimiter and removes it, with the delimiter, from
// the string; with no delimiter found, or an empty one, it returns all the rest and empties the
// string.
TEST(TextUtils, SplitHeadConsumesTheText) {
  std::string t = "2024/03/05";
  EXPECT_EQ(SplitHead(t, "/"), "2024");
  EXPECT_EQ(t, "03/05");
  EXPECT_EQ(SplitHead(t, "/"), "03");
  EXPECT_EQ(SplitHead(t, "/"), "05");
  EXPECT_EQ(t, "");
  EXPECT_EQ(SplitHead(t, "/"), "");
  std::string u = "whole";
  EXPECT_EQ(SplitHead(u, ""), "whole");
  EXPECT_EQ(u, "");
}

// The width is a minimum, so longer numbers are not cut, and the sign of a negative number goes
// before the zeros.
TEST(TextUtils, ZeroPad) {
  EXPECT_EQ(ZeroPad(5, 3), "005");
  EXPECT_EQ(ZeroPad(12345, 3), "12345");
  EXPECT_EQ(ZeroPad(-5, 3), "-005");
  EXPECT_EQ(ZeroPad(0, 0), "");  // "%.0d" of zero prints nothing
}

// Matching is case-sensitive and inserted text is never rescanned. The optional fourth argument
// also trims the result, as ' a b ' shows.
TEST(TextUtils, ReplaceAll) {
  EXPECT_EQ(ReplaceAll("aXa", "a", "ab"), "abXab");  // does not rescan inserted text
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("Abc abc", "abc", "x"), "Abc x");  // case-sensitive
  EXPECT_EQ(ReplaceAll("abc", "abc", "ABC"), "abc");      // equal ignoring case: nothing
  EXPECT_EQ(ReplaceAll(" a b ", "b", "c", true), "a c");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");  // an empty pattern cannot loop
}

TEST(TextUtils, FixedTexts) {
  EXPECT_TRUE(IsLocalHost("127.0.0.1"));
  EXPECT_FALSE(IsLocalHost("localhost"));
  EXPECT_FALSE(IsLocalHost(" 127.0.0.1"));
  struct {
    const char* name;
    const char* caption;
  } cases[] = {{"Yes", "是(&Y)"},        {"No", "否(&N)"},      {"OK", "确定"},
               {"Cancel", "取消"},       {"Abort", "中断(&A)"}, {"Retry", "重试(&R)"},
               {"Ignore", "忽略(&I)"},   {"All", "全部(&A)"},   {"NoToAll", "全否(&o)"},
               {"YesToAll", "全是(&A)"}, {"Help", "帮助(&H)"},  {"yes", "yes"},
               {"Close", "Close"}};
  for (const auto& c : cases) EXPECT_EQ(ButtonCaption(c.name), c.caption);
}

// ParseInt accepts only an optional sign followed by digits that fit in 32 bits, and both limits
// parse. Leading spaces, trailing letters, a lone sign, empty text and out-of-range values all
// give a false result.
TEST(TextUtils, ParseInt) {
  EXPECT_EQ(ParseInt("42"), 42);
  EXPECT_EQ(ParseInt("-7"), -7);
  EXPECT_EQ(ParseInt("+7"), 7);
  EXPECT_EQ(ParseInt("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt("-2147483648"), -2147483647 - 1);
  EXPECT_FALSE(ParseInt("2147483648"));
  EXPECT_FALSE(ParseInt("99999999999999999999999"));
  EXPECT_FALSE(ParseInt(""));
  EXPECT_FALSE(ParseInt("-"));
  EXPECT_FALSE(ParseInt("1a"));
  EXPECT_FALSE(ParseInt(" 1"));
}
