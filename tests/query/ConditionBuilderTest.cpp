// The condition, order and Add texts of the query window, exactly as the
// server receives them, and the values the builder refuses.
#include <gtest/gtest.h>

#include "query/ConditionBuilder.h"

using namespace kv;

namespace {

// These edit masks mark a field as a full date or a year-month. The builder gets the same texts in
// DateRules, which ties the fields in gridFields to them.
const char* kDateMask = "9999/99/99;1; ";
const char* kYearMonthMask = "9999/99;1; ";

QueryContext bomContext() {
  QueryContext c;
  c.headTable = "BOMMC";
  c.keyList = "CC001,CC002";
  c.joined = "INVMB.MB002 CC001C1, INVMB.MB003 CC001C2, BOMMC.CC002, BOMMC.CC003";
  c.bodyTable = "BOMMD";
  c.bodyKeys = "CD001,CD002";
  c.database = "D1";
  return c;
}

// dateStyle sets how date values are read. The cases use 1 for year first and 2 for month first,
// and 4 reads the year 113 as 2024.
TConditionBuilder builder(int dateStyle = 1, QueryContext c = bomContext()) {
  return TConditionBuilder(c, DateRules{dateStyle, "/", kDateMask, kYearMonthMask});
}

// Fields are keyed by name. Each holds the caption users pick in a row, the column the condition
// names, and its type. CC004's pick list holds "caption\tcode" entries, and CC005 and UDF01 carry
// the date and year-month masks.
TRecordInfoList gridFields() {
  TRecordInfoList l;
  auto add = [&](const char* name, const char* caption, const char* column, FieldType t,
                 std::string mask = {}, std::vector<std::string> pick = {}) {
    TRecordInfo r;
    r.Caption = caption;
    r.Column = column;
    r.DataType = t;
    r.EditMask = std::move(mask);
    r.PickList = std::move(pick);
    l.Add(name, std::move(r));
  };
  add("CC001", "主件", "BOMMC.CC001", FieldType::String);
  add("CC002", "元件群组", "BOMMC.CC002", FieldType::String);
  add("CC001C1", "品名", "INVMB.MB002", FieldType::String);
  add("CC007", "数量", "BOMMC.CC007", FieldType::Float);
  add("CC004", "状态", "BOMMC.CC004", FieldType::String, {}, {"已确认\tY", "未确认\tN"});
  add("CC005", "日期", "BOMMC.CC005", FieldType::String, kDateMask);
  add("UDF01", "年月", "BOMMC.UDF01", FieldType::String, kYearMonthMask);
  return l;
}

struct GridCase {
  const char* name;
  std::vector<GridRow> rows;
  std::string expected;  // the condition; "!" when the rows are refused
  int dateStyle = 1;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class GridConditions : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridConditions, GiveTheExactText) {
  const auto& c = GetParam();
  auto b = builder(c.dateStyle);
  auto fields = gridFields();
  if (c.expected == "!") {
    EXPECT_THROW(b.GridCondition(c.rows, fields), ConditionRefused);
  } else {
    EXPECT_EQ(b.GridCondition(c.rows, fields), c.expected);
  }
}

// Each GridRow holds caption, operator, value and connector. Rows missing a field or a value are
// skipped, and the last connector is dropped. An OR row ends its parenthesis with no blank, and
// quotes are doubled. Numbers are written in their shortest form, while other text in a number
// field is refused. Pick-list captions become codes, and dates become yyyymmdd and must exist.
const GridCase kGridCases[] = {
    {"NoRows", {}, ""},
    {"OnlyIncompleteRows", {{"主件", "等于", "", "AND"}, {"", "等于", "x", "AND"}}, ""},
    {"LastConnectorDropped",
     {{"主件", "起始于", "A01", "AND"}, {"元件群组", "等于", "G1", "OR"}},
     " (BOMMC.CC001 like 'A01%' ) AND (BOMMC.CC002 = 'G1') "},
    {"OrRowHasNoBlankBeforeItsParenthesis",
     {{"元件群组", "等于", "G1", "OR"}, {"主件", "等于", "P1", "AND"}},
     " (BOMMC.CC002 = 'G1')  OR (BOMMC.CC001 = 'P1' ) "},
    {"EndsWithAndContains",
     {{"主件", "终止于", "01", "AND"}, {"品名", "包含", "螺丝", "AND"}},
     " (BOMMC.CC001 like '%01' ) AND (INVMB.MB002 like '%螺丝%' ) "},
    {"ComparisonsOfText",
     {{"主件", "大于或等于", "P1", "AND"},
      {"主件", "小于", "P2", "AND"},
      {"元件群组", "不等于", "0001", "AND"}},
     " (BOMMC.CC001 >= 'P1' ) AND (BOMMC.CC001 < 'P2' ) AND (BOMMC.CC002 <> '0001' ) "},
    {"QuoteIsDoubled", {{"品名", "等于", "O'Neil", "AND"}}, " (INVMB.MB002 = 'O''Neil' ) "},
    {"InjectionStaysInsideTheText",
     {{"品名", "等于", "x' OR '1'='1", "AND"}},
     " (INVMB.MB002 = 'x'' OR ''1''=''1' ) "},
    {"TextList", {{"元件群组", "存在于", "a, b", "AND"}}, " (BOMMC.CC002 IN ('a','b') ) "},
    {"NumberList", {{"数量", "存在于", "1, 2", "AND"}}, " (BOMMC.CC007 IN (1,2) ) "},
    {"NumberListWithText", {{"数量", "存在于", "1, 2) OR (1=1", "AND"}}, "!"},
    {"NumberInShortestForm", {{"数量", "等于", "1.50", "AND"}}, " (BOMMC.CC007 = 1.5 ) "},
    {"NumberThatIsNoNumber", {{"数量", "等于", "abc", "AND"}}, "!"},
    {"NumberFollowedByText", {{"数量", "大于", "1 OR 1=1", "AND"}}, "!"},
    {"NumberContained", {{"数量", "包含", "5", "AND"}}, " (BOMMC.CC007 like '%5%' ) "},
    {"PickListCode", {{"状态", "等于", "已确认", "AND"}}, " (BOMMC.CC004 = 'Y' ) "},
    {"PickListCodesInAList",
     {{"状态", "存在于", "已确认,未确认", "AND"}},
     " (BOMMC.CC004 IN ('Y','N') ) "},
    {"DateYearFirst", {{"日期", "等于", "2024/1/5", "AND"}}, " (BOMMC.CC005 = '20240105' ) "},
    {"DateOfTheRepublic", {{"日期", "等于", "113/1/5", "AND"}}, " (BOMMC.CC005 = '20240105' ) ", 4},
    {"DateMonthFirst", {{"日期", "大于", "1/5/2024", "AND"}}, " (BOMMC.CC005 > '20240105' ) ", 2},
    {"DateThatDoesNotExist", {{"日期", "等于", "2024/2/30", "AND"}}, "!"},
    {"DateThatIsText", {{"日期", "等于", "2024/1/5' OR '1", "AND"}}, "!"},
    {"YearMonth", {{"年月", "等于", "2024/3", "AND"}}, " (BOMMC.UDF01 = '202403' ) "},
    {"YearMonthOutOfRange", {{"年月", "等于", "2024/13", "AND"}}, "!"},
    {"EmptyConnectorIsAnd",
     {{"主件", "等于", "x", ""}, {"元件群组", "等于", "y", ""}},
     " (BOMMC.CC001 = 'x' ) AND (BOMMC.CC002 = 'y' ) "},
    {"EmptyOperatorIsEquals", {{"主件", "", "x", "AND"}}, " (BOMMC.CC001 = 'x' ) "},
    {"OperatorCodeTypedByHand", {{"主件", ">=", "x", "or"}}, " (BOMMC.CC001 >= 'x') "},
    {"UnknownOperator", {{"主件", "= 'x' OR 1=1 --", "x", "AND"}}, "!"},
    {"UnknownConnector", {{"主件", "等于", "x", "XOR"}}, "!"},
    {"UnknownField", {{"客户", "等于", "x", "AND"}}, "!"},
};

// Each instance is named after its case, so failures show which case broke.
INSTANTIATE_TEST_SUITE_P(Cases, GridConditions, ::testing::ValuesIn(kGridCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The arguments are the field, the operator index, the value, the connector and whether the line
// comes first. A first line has no connector, while later lines start with two blanks and their
// connector. CREATE_DATE is compared on its first 8 characters.
TEST(AdvancedLines, AddBuildsTheLinesOfTheExample) {
  auto b = builder();
  EXPECT_EQ(b.AdvancedLine({"CC001", "CC001", FieldType::String}, 6, "A01", "AND", true),
            "(BOMMC.CC001 like 'A01%')");
  EXPECT_EQ(
      b.AdvancedLine({"CREATE_DATE", "CREATE_DATE", FieldType::String}, 1, "20240101", "OR", false),
      "  OR (SUBSTRING(BOMMC.CREATE_DATE ,1,8 ) >= '20240101')");
}

// The operator indexes seen here are 0 "=", 1 ">=", 2 "<=", 3 ">", 5 "<>", 6 starts with, 7 ends
// with and 8 contains. A Float value "007" is written as 7, and contains is always a like on text.
TEST(AdvancedLines, ValuesFollowTheFieldsType) {
  struct Case {
    PickedField field;
    int op;
    const char* value;
    std::string expected;  // "!" refused
  } cases[] = {
      {{"INVMB.MB002", "CC001C1", FieldType::String}, 0, "螺丝", "(INVMB.MB002 = '螺丝')"},
      {{"CC003", "CC003", FieldType::String}, 5, "it's", "(BOMMC.CC003 <> 'it''s')"},
      {{"CC007", "CC007", FieldType::Float}, 3, "007", "(BOMMC.CC007 > 7)"},
      {{"CC007", "CC007", FieldType::Float}, 0, "1; DROP TABLE BOMMC", "!"},
      {{"CC007", "CC007", FieldType::Float}, 8, "5", "(BOMMC.CC007 like '%5%')"},
      {{"CC009", "CC009", FieldType::Currency}, 0, "2", "(BOMMC.CC009 = '2')"},
      {{"MODI_DATE", "MODI_DATE", FieldType::String},
       7,
       "01",
       "(SUBSTRING(BOMMC.MODI_DATE ,1,8 ) like '%01')"},
      {{"CC001", "CC001", FieldType::String}, 0, "   ", "!"},
  };
  auto b = builder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    if (c.expected == "!")
      EXPECT_THROW(b.AdvancedLine(c.field, c.op, c.value, "AND", true), ConditionRefused);
    else
      EXPECT_EQ(b.AdvancedLine(c.field, c.op, c.value, "AND", true), c.expected);
  }
  // The sixth argument puts the field on the body table BOMMD, and the empty connector becomes
  // AND.
  EXPECT_EQ(b.AdvancedLine({"CD004", "CD004", FieldType::Float}, 2, "3", "", false, true),
            "  AND (BOMMD.CD004 <= 3)");
}

// With sqlType 1 an audit-date line comes out empty, while ordinary fields are unaffected.
TEST(AdvancedLines, AuditDatesNeedTheDialectOfSqlTypeZero) {
  QueryContext c = bomContext();
  c.sqlType = 1;
  auto b = builder(1, c);
  EXPECT_EQ(
      b.AdvancedLine({"CREATE_DATE", "CREATE_DATE", FieldType::String}, 0, "20240101", "AND", true),
      "");
  EXPECT_EQ(b.AdvancedLine({"CC001", "CC001", FieldType::String}, 0, "x", "AND", true),
            "(BOMMC.CC001 = 'x')");
}

// The head condition is wrapped in parentheses and joined by "and" to a count subquery over
// D1..BOMMD. That subquery pairs the head and body key lists in order.
TEST(MemoConditions, BodyFilterBecomesACountSubQuery) {
  auto b = builder();
  EXPECT_EQ(b.MemoCondition("(BOMMC.CC002 = 'G1')", true, "(BOMMD.CD003 = 'P9')").combined,
            "((BOMMC.CC002 = 'G1')) and  ( select count(*) FROM D1..BOMMD BOMMD where  "
            "(BOMMC.CC001=BOMMD.CD001) and  (BOMMC.CC002=BOMMD.CD002) and  ( (BOMMD.CD003 = "
            "'P9') ) ) > 0 ");
  // A blank head condition leaves only the subquery, with no leading "and".
  std::string bodyOnly = b.MemoCondition("  ", true, "(BOMMD.CD003 = 'P9')").combined;
  EXPECT_TRUE(bodyOnly.starts_with(" (")) << bodyOnly;
  EXPECT_EQ(bodyOnly.find(") and  ( select"), std::string::npos) << bodyOnly;
  // A blank body condition gives the head condition back, trimmed of blanks and line breaks.
  EXPECT_EQ(b.MemoCondition(" (BOMMC.CC002 = 'G1') \r\n", true, " \r\n").combined,
            "(BOMMC.CC002 = 'G1')");
  // With the body flag off, the head text is returned exactly as given.
  EXPECT_EQ(b.MemoCondition(" (BOMMC.CC002 = 'G1') \r\n", false, "(x)").combined,
            " (BOMMC.CC002 = 'G1') \r\n");
}

// Only the first pair of keys is joined because bodyKeys has one entry. With no database there is
// no "D1.." prefix, and bodyJoin follows the table alias.
TEST(MemoConditions, KeysJoinOverTheKeysBothListsHave) {
  QueryContext c = bomContext();
  c.bodyKeys = "CD001";
  c.bodyJoin = " LEFT JOIN INVMB ON INVMB.MB001 = BOMMD.CD003";
  c.database.clear();
  EXPECT_EQ(builder(1, c).MemoCondition("", true, "(INVMB.MB002 = 'x')").combined,
            " ( select count(*) FROM BOMMD BOMMD LEFT JOIN INVMB ON INVMB.MB001 = BOMMD.CD003 "
            "where  (BOMMC.CC001=BOMMD.CD001) and  ( (INVMB.MB002 = 'x') ) ) > 0 ");
}

// Entries are "caption\tcolumn" with a descending flag. Plain fields get the head table prefix,
// joined columns stay bare, and a column carrying extra text is refused.
TEST(SortOrders, TicksAreDescendingAndJoinedColumnsStayBare) {
  auto b = builder();
  EXPECT_EQ(b.SortOrder({}), "");
  EXPECT_EQ(b.SortOrder({{"主件\tCC001", false}, {"元件群组\tCC002", true}}),
            "BOMMC.CC001 asc,BOMMC.CC002 desc");
  EXPECT_EQ(b.SortOrder({{"品名\tINVMB.MB002", true}}), "INVMB.MB002 desc");
  EXPECT_THROW(b.SortOrder({{"x\tCC001; DELETE FROM BOMMC", false}}), ConditionRefused);
}

TEST(JoinedColumns, NameTheirExpressionByWholeWords) {
  const std::string joined = "INVMB.MB002 CC001C1, INVMB.MB003 CC001C2, BOMMC.CC002";
  // The alias is matched as a whole word, so CC001C1 does not match CC001C10 in the case two lines
  // below.
  EXPECT_EQ(TConditionBuilder::GridColumn("BOMMC", joined, "CC001C2", false), "INVMB.MB003");
  EXPECT_EQ(TConditionBuilder::GridColumn("BOMMC", joined, "CC001C1", false), "INVMB.MB002");
  EXPECT_EQ(TConditionBuilder::GridColumn("BOMMC", "X.A CC001C10, X.B CC001C1", "CC001C1", false),
            "X.B");
  EXPECT_EQ(TConditionBuilder::GridColumn("BOMMC", joined, "CC003", true), "BOMMC.CC003");
  EXPECT_EQ(TConditionBuilder::GridColumn("BOMMC", joined, "REMARK", false), "BOMMC.REMARK");
  EXPECT_EQ(TConditionBuilder::GridColumn("BOMMC", "", "REMARK", false), "");
  EXPECT_TRUE(TConditionBuilder::IsJoinedWord(joined, "INVMB.MB003"));
  EXPECT_FALSE(TConditionBuilder::IsJoinedWord(joined, "CC002"));
  EXPECT_FALSE(TConditionBuilder::IsJoinedWord(joined, "INVMB.MB00"));
  // Here the result drops the SELECT keyword, BOMMC.CC001 and the trailing blank.
  EXPECT_EQ(TConditionBuilder::JoinedColumns("SELECT BOMMC.CC001, INVMB.MB002 CC001C1, X.Y Z "),
            "INVMB.MB002 CC001C1, X.Y Z");
  EXPECT_TRUE(TConditionBuilder::IsNumbered("UDF51"));
  EXPECT_FALSE(TConditionBuilder::IsNumbered("CC001C1"));
  EXPECT_FALSE(TConditionBuilder::IsNumbered("CC000"));
}

}  // namespace
