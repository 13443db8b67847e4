/*
 * Checks rewriteDialect, which turns statement text written for SQL Server into the store's SQL,
 * and checkFragment, which accepts a client's condition only as a single expression. The rewrite
 * cases cover TOP moved to a trailing LIMIT of its own select, + turned into || between text,
 * renamed functions, dropped N prefixes, dropped database and owner prefixes and $$ markers, and
 * GETDATE made a local time stamp, all outside quoted text. Both parameterised suites name each
 * case by its position, so a failure reads as case3 and the like.
 */
#include <gtest/gtest.h>

#include "server/Dialect.h"
#include "server/Schema.h"
#include "server/Store.h"

namespace kv::talus {
namespace {

// One rewrite: the input text and the exact text expected back.
struct RewriteCase {
  const char* in;
  const char* out;
};

class DialectRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(DialectRewrite, ProducesStoreSql) {
  // textColumns() from Schema is the rewrite's second input; the plus cases show + kept between
  // the number column CD004 and a number but replaced by || between text operands.
  EXPECT_EQ(rewriteDialect(GetParam().in, textColumns()), GetParam().out);
}

// In case 3 TOP sits inside parentheses, and its LIMIT goes before the closing parenthesis of that
// sub-select, not at the end of the whole text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialectRewrite,
    ::testing::Values(
        RewriteCase{"select top 1 MF001,MF003 from $$CMSMF CMSMF where MF001='RMB'",
                    "select MF001,MF003 from CMSMF CMSMF where MF001='RMB' LIMIT 1"},
        RewriteCase{"SELECT TOP 10 * FROM KVN01..INVMB ORDER BY MB001",
                    "SELECT * FROM INVMB ORDER BY MB001 LIMIT 10"},
        RewriteCase{"select distinct top 5 CC001 from BOMMC",
                    "select distinct CC001 from BOMMC LIMIT 5"},
        // TOP inside a sub-select limits only that select.
        RewriteCase{"CC001 IN (SELECT TOP 3 MB001 FROM INVMB) AND CC002='0001'",
                    "CC001 IN (SELECT MB001 FROM INVMB LIMIT 3) AND CC002='0001'"},
        RewriteCase{"CC001+CC002='P0000010001'", "CC001||CC002='P0000010001'"},
        RewriteCase{"BOMMC.CC001 + '-' + BOMMC.CC002 like 'P%'",
                    "BOMMC.CC001 || '-' || BOMMC.CC002 like 'P%'"},
        // Numbers keep their plus.
        RewriteCase{"CD004 + 1 > 2", "CD004 + 1 > 2"},
        RewriteCase{"SUBSTRING(CD005,1,6)='202601'", "SUBSTR(CD005,1,6)='202601'"},
        RewriteCase{"SUBSTRING(CD005,1,4)+'0101' <= CD006", "SUBSTR(CD005,1,4)||'0101' <= CD006"},
        RewriteCase{"ISNULL(CC003,'')='' and LEN(CC001)=7",
                    "IFNULL(CC003,'')='' and LENGTH(CC001)=7"},
        RewriteCase{"CC003 = N'停用' AND CC001 like N'P%'", "CC003 = '停用' AND CC001 like 'P%'"},
        RewriteCase{"select * from KVN01.dbo.INVMB", "select * from INVMB"},
        // Quoted text is never touched.
        RewriteCase{"CC003='a+b TOP 3 $$X db..t'", "CC003='a+b TOP 3 $$X db..t'"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The format %Y%m%d%H%M%S makes the current local time a 14-digit text, compared as text with
// MODI_DATE.
TEST(Dialect, GetDateBecomesLocalTimestamp) {
  std::string r = rewriteDialect("MODI_DATE < GETDATE()", textColumns());
  EXPECT_EQ(r, "MODI_DATE < strftime('%Y%m%d%H%M%S','now','localtime')");
}

TEST(Dialect, UnterminatedQuoteIsRefused) {
  // An open quote makes the rewrite throw RefusedError instead of giving any text back.
  EXPECT_THROW(rewriteDialect("CC001 = 'abc", textColumns()), RefusedError);
}

// One condition text and whether checkFragment must accept it.
struct FragmentCase {
  const char* text;
  bool ok;
};

class Fragment : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(Fragment, IsCheckedAsOneExpression) {
  if (GetParam().ok) {
    EXPECT_NO_THROW(checkFragment(GetParam().text, "条件"));
  } else {
    EXPECT_THROW(checkFragment(GetParam().text, "条件"), RefusedError);
  }
}

// An empty condition passes; a semicolon passes only inside quotes; line and block comments fail;
// parentheses must balance both ways, and an open quote fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fragment,
    ::testing::Values(FragmentCase{"", true}, FragmentCase{"BOMMC.CC001 like 'P%'", true},
                      FragmentCase{"(CC001='a') and (CC002 in ('1','2'))", true},
                      FragmentCase{"CC003 = ';'", true},  // inside quotes
                      FragmentCase{"CC001='a'; DELETE FROM BOMMC", false},
                      FragmentCase{"CC001='a' -- rest", false},
                      FragmentCase{"CC001='a' /* x */", false},
                      // Closing more than opened would escape the server's own parentheses.
                      FragmentCase{"1=1) OR (1=1", false}, FragmentCase{"((1=1)", false},
                      FragmentCase{"CC001='x", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace kv::talus
