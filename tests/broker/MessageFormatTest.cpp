#include <gtest/gtest.h>

#include "services/MessageFormat.h"

namespace kv {
namespace {

struct FormatCase {
  const char* format;
  std::vector<Variant> args;
  const char* expected;
};

TEST(MessageFormat, FillsPlaceholdersAndKeepsWhatItCannotFill) {
  const FormatCase cases[] = {
      {"栏位 %s 不存在 ", {Variant("品号")}, "栏位 品号 不存在 "},
      {"%s 与 %s", {Variant("甲"), Variant("乙")}, "甲 与 乙"},
      {"%1:s %0:s", {Variant("a"), Variant("b")}, "b a"},
      {"%d 笔", {Variant(12)}, "12 笔"},
      {"%.2f", {Variant(3.14159)}, "3.14"},
      {"%5s|%-5s|", {Variant("ab"), Variant("cd")}, "   ab|cd   |"},
      {"100%%", {}, "100%"},
      // No value: the placeholder stays as the server wrote it.
      {"缺 %s 值", {}, "缺 %s 值"},
      // A text that is not a number stays where %d asked for one.
      {"%d", {Variant("abc")}, "%d"},
      {"trailing %", {}, "trailing %"},
      {"%z", {Variant(1)}, "%z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMessage(c.format, c.args), c.expected) << c.format;
}

}  // namespace
}  // namespace kv
