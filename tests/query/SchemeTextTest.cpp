// Stored query schemes as text: the exact layout, reading it back, and
// control characters typed by the user that must not shift the pieces.
#include <gtest/gtest.h>

#include "query/SchemeText.h"

using namespace kv;

namespace {

// Builds a General-tab scheme: row limit "500" and the given grid rows, every other field left at
// its default.
QuerySchemeContent general(std::vector<GridRow> rows) {
  QuerySchemeContent c;
  c.rowLimit = "500";
  c.rows = std::move(rows);
  return c;
}

// Builds an Advanced-tab scheme with row limit "100", the head memo, sort items, body switch and
// body memo; the page defaults to 1.
QuerySchemeContent advanced(std::string memo, std::vector<SortItem> sort, bool withBody,
                            std::string bodyMemo, int page = 1) {
  QuerySchemeContent c;
  c.activePage = page;
  c.rowLimit = "100";
  c.headMemo = std::move(memo);
  c.sort = std::move(sort);
  c.withBody = withBody;
  c.bodyMemo = std::move(bodyMemo);
  return c;
}

// In each expected text the row limit comes first, then \a. A grid row is its four pieces joined
// by \r\n and closed by \b. An advanced scheme holds head memo, sort items (text, \b, 0 or 1, \t),
// body flag and body memo, separated by \x03.
TEST(SchemeTexts, HaveTheStoredLayout) {
  struct Case {
    const char* name;
    QuerySchemeContent content;
    std::string text;
  } cases[] = {
      {"OneRow", general({{"主件", "起始于", "A01", "AND"}}),
       "500\a主件\r\n起始于\r\nA01\r\nAND\b"},
      {"BlankRowsLeftOut",
       general({{"主件", "等于", "x", "AND"}, {"", "等于", "", "AND"}, {"", "等于", "y", "OR"}}),
       "500\a主件\r\n等于\r\nx\r\nAND\b\r\n等于\r\ny\r\nOR\b"},
      {"EmptyAdvanced", advanced("", {}, false, ""), std::string("100\a\x03\x03") + "0\x03"},
      {"AdvancedWithSortAndBody",
       advanced("(BOMMC.CC001 = 'x')\r\n  OR (BOMMC.CC002 = 'y')",
                {{"主件\tCC001", true}, {"元件群组\tCC002", false}}, true, "(BOMMD.CD004 > 1)", 2),
       "100\a(BOMMC.CC001 = 'x')\r\n  OR (BOMMC.CC002 = "
       "'y')\x03主件\tCC001\b1\t元件群组\tCC002\b0\t"
       "\x03"
       "1\x03(BOMMD.CD004 > 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeScheme(c.content), c.text);
    // The page is passed in rather than read back, because the encoded text carries no page.
    QuerySchemeContent back = DecodeScheme(c.text, c.content.activePage);
    EXPECT_EQ(back.rowLimit, c.content.rowLimit);
    EXPECT_EQ(back.headMemo, c.content.headMemo);
    EXPECT_EQ(back.bodyMemo, c.content.bodyMemo);
    EXPECT_EQ(back.withBody, c.content.withBody);
    ASSERT_EQ(back.sort.size(), c.content.sort.size());
    for (size_t i = 0; i < back.sort.size(); ++i) {
      EXPECT_EQ(back.sort[i].text, c.content.sort[i].text);
      EXPECT_EQ(back.sort[i].descending, c.content.sort[i].descending);
    }
    // Blank rows are dropped when encoding. In BlankRowsLeftOut the row with neither field nor
    // value is gone and the row holding y stays, so 2 rows are expected.
    size_t kept = 0;
    for (const auto& r : c.content.rows) kept += r.Blank() ? 0 : 1;
    EXPECT_EQ(back.rows.size(), kept);
  }
}

// The \b that closes the last row must not yield a third, empty row.
TEST(SchemeTexts, TwoRowsRestoreAsExactlyTwoRows) {
  auto back = DecodeScheme(
      EncodeScheme(general({{"主件", "起始于", "A01", "AND"}, {"元件群组", "等于", "G1", "OR"}})),
      0);
  ASSERT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.rows[1].field, "元件群组");
  EXPECT_EQ(back.rows[1].op, "等于");
  EXPECT_EQ(back.rows[1].value, "G1");
  EXPECT_EQ(back.rows[1].connector, "OR");
}

TEST(SchemeTexts, ControlCharactersCannotShiftThePieces) {
  auto grid = DecodeScheme(EncodeScheme(general({{"主件", "等于", "A\r\nB\bC\aD", "AND"},
                                                 {"元件群组", "等于", "G1", "OR"}})),
                           0);
  ASSERT_EQ(grid.rows.size(), 2u);
  // Separators typed into a value are dropped when encoding: "A\r\nB\bC\aD" comes back as "ABCD",
  // and the next row keeps its own field.
  EXPECT_EQ(grid.rows[0].value, "ABCD");
  EXPECT_EQ(grid.rows[0].connector, "AND");
  EXPECT_EQ(grid.rows[1].field, "元件群组");

  auto memo = DecodeScheme(EncodeScheme(advanced("(A = 'x\x03y')\r\n\tOR (B = 1)",
                                                 {{"主\b件\tCC001", true}}, true, "(C\a = 2)")),
                           1);
  // A memo keeps its \r\n and \t but loses \x03; a sort text loses \b but keeps \t; the body memo
  // loses \a.
  EXPECT_EQ(memo.headMemo, "(A = 'xy')\r\n\tOR (B = 1)");
  ASSERT_EQ(memo.sort.size(), 1u);
  EXPECT_EQ(memo.sort[0].text, "主件\tCC001");
  EXPECT_TRUE(memo.sort[0].descending);
  EXPECT_TRUE(memo.withBody);
  EXPECT_EQ(memo.bodyMemo, "(C = 2)");
}

// A cut-short text yields what comes before the cut: a bare row limit, or one row with only field
// and operator whose value is empty. "x" read with page 7 comes back with page 0.
TEST(SchemeTexts, DamagedTextsRestoreWhatTheyCan) {
  auto c = DecodeScheme("200", 1);
  EXPECT_EQ(c.rowLimit, "200");
  EXPECT_EQ(c.headMemo, "");
  EXPECT_FALSE(c.withBody);
  auto g = DecodeScheme("500\a主件\r\n等于", 0);
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_EQ(g.rows[0].op, "等于");
  EXPECT_EQ(g.rows[0].value, "");
  EXPECT_EQ(DecodeScheme("x", 7).activePage, 0);
}

}  // namespace
