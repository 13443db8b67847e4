/*
 * Checks the parsing of hand-over text. findTramLinks pulls company, program, action and condition
 * out of tram-scheme anchors, and numberTramLinks rewrites each such href to a numbered target.
 * parseTramMessage splits a "TRAM:title$$html" hand-over. CentreMessage turns its HTML into a
 * one-line summary and its stored timestamp into a display time.
 */
#include <gtest/gtest.h>

#include "host/lib/MessageCentre.h"
#include "host/lib/TramLink.h"

namespace kv {
namespace {

// One expected outcome. The three strings are ignored when found is false.
struct HrefCase {
  const char* html;
  bool found;
  const char* company;
  const char* program;
  const char* condition;
};

TEST(TramLink, LinksAreFoundWhateverTheQuotedValuesHold) {
  // The condition ends at the quote that closes the attribute. A '"' or '>' inside a single-quoted
  // literal belongs to the condition, and so does anything after a doubled single quote. The
  // scheme is matched in any case, and the segment after "//" can be anything.
  const HrefCase cases[] = {
      {R"(<A href="tram://KEELSON/KVN01/BOMI21/query/BOMMC.CC001 = 'P1'">x</A>)", true, "KVN01",
       "BOMI21", "BOMMC.CC001 = 'P1'"},
      // A value holding the characters that end the href.
      {R"(<A href="tram://KEELSON/KVN01/BOMI21/query/CC001 = 'A">B' and CC002 = 'x"y'">t</A>)",
       true, "KVN01", "BOMI21", R"(CC001 = 'A">B' and CC002 = 'x"y')"},
      // A doubled quote stays inside the value.
      {R"(<a href="TRAM://K/KVN02/INVI01/query/MB001 = 'O''Neil">'">n</a>)", true, "KVN02",
       "INVI01", R"(MB001 = 'O''Neil">')"},
      {R"(<A href="tram://KEELSON/KVN01/BOMI21/query/">all</A>)", true, "KVN01", "BOMI21", ""},
      // Not links: a path in the program, missing parts, an unclosed value.
      {R"(<A href="tram://KEELSON/KVN01/../x/query/1=1">x</A>)", false, "", "", ""},
      {R"(<A href="tram://KEELSON/KVN01">x</A>)", false, "", "", ""},
      {R"(<A href="tram://KEELSON/KVN01/BOMI21/query/CC001 = 'open">x</A>)", false, "", "", ""},
      {"plain text", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    auto links = findTramLinks(c.html);
    ASSERT_EQ(links.size(), c.found ? 1u : 0u);
    // Only cases where a link was found have fields and numbering to check.
    if (!c.found) continue;
    EXPECT_EQ(links[0].company, c.company);
    EXPECT_EQ(links[0].program, c.program);
    EXPECT_EQ(links[0].action, "query");
    EXPECT_EQ(links[0].condition, c.condition);
    // The viewer's copy keeps the markup around a numbered link.
    std::string numbered = numberTramLinks(c.html, "n:");
    EXPECT_NE(numbered.find("href=\"n:0\">"), std::string::npos) << numbered;
  }
}

TEST(TramLink, SeveralLinksInOneTextAndTheMainMenuHandOver) {
  std::string html =
      R"(<A href="tram://K/C1/BOMI21/query/A = '1'">a</A> <A href="tram://K/C1/INVI01/query/B = '2'">b</A>)";
  auto links = findTramLinks(html);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].program, "INVI01");
  // Links are numbered in document order, and everything outside the href values stays unchanged.
  EXPECT_EQ(numberTramLinks(html, "n:"), R"(<A href="n:0">a</A> <A href="n:1">b</A>)");

  // The trailing NUL, as it arrives in a raw hand-over, does not end up in the HTML.
  std::string raw = std::string("TRAM:元件群组维护作业$$<p>x</p>") + '\0';
  auto m = parseTramMessage(raw);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "元件群组维护作业");
  EXPECT_EQ(m->html, "<p>x</p>");
  // No "TRAM:" prefix, or no "$$" separator, gives no message.
  EXPECT_FALSE(parseTramMessage("hello$$x"));
  EXPECT_FALSE(parseTramMessage("TRAM:no separator"));
}

TEST(TramLink, SummaryDropsMarkupAndKeepsText) {
  CentreMessage m;
  m.html =
      R"(<p><b>元件群组维护作业</b></p><font size="2"><p>&nbsp</p> <A href="tram://K/C/P1/query/X = '>'">)"
      R"(<p>主件品号 : P1 &amp; 2</p></font></A>)";
  // Tags are dropped, entities decoded, and text blocks joined with single spaces. The '>' inside
  // the quoted href does not end the tag early.
  EXPECT_EQ(m.summary(), "元件群组维护作业 主件品号 : P1 & 2");
  // A 17-digit yyyyMMddhhmmsszzz stamp is shown to the second: 20261212205801123 becomes
  // 2026-12-12 20:58:01.
  m.time = "20261212205801123";
  EXPECT_EQ(m.displayTime(), "2026-12-12 20:58:01");
}

}  // namespace
}  // namespace kv
