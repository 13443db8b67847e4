/*
 * Checks how a program code maps to a help topic, with its last two digits kept and unknown or too
 * short codes giving none, and how the topic and the focused head or body field give the context.
 */
#include <gtest/gtest.h>

#include "windows/HelpContext.h"

using namespace kv;

TEST(HelpContext, TopicsByProgramCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"XYZI05", "1105"}, {"BOMI21", "1121"}, {"BOMQ03", "1403"}, {"ACRA12", "6412"},
      {"MOCM07", "8407"}, {"ABCi05", "1105"}, {"BOMX21", ""},     {"BOM", ""}};
  for (auto [code, topic] : cases) EXPECT_EQ(helpTopic(code), topic) << code;
}

TEST(HelpContext, ContextByActiveControl) {
  // Without a field the context is the topic followed by 0000; an explicit context wins; head and
  // body fields add their own digits.
  EXPECT_EQ(helpContext("1105"), "11050000");
  EXPECT_EQ(helpContext("1121", "MYHELP", "CC001"), "MYHELP");
  EXPECT_EQ(helpContext("1121", "", "CC001"), "11211001");
  EXPECT_EQ(helpContext("1121", "", "", "CD004"), "11212004");
  EXPECT_EQ(helpContext("1121", "", "UDF01", "FLAG"), "11210000");
}
