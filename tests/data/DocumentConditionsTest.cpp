// Conditions and key texts a document window reopens its list with, and the
// link definitions that open related documents.
#include <gtest/gtest.h>

#include "data/DocumentConditions.h"
#include "data/LinkDefinition.h"
#include "platform/dataset/ClientDataSet.h"

namespace kv {
namespace {

// Fixture with two one-row data sets, both named cdsMain. `text` has two string keys of widths 10
// and 4, and its first value contains a quote, so quote doubling can be checked. `mixed` pairs a
// string key with an integer key, to check that numbers are written unquoted.
class KeyConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    text.fieldDefs() = {{"CC001", FieldType::String, 10, 0, {}},
                        {"CC002", FieldType::String, 4, 0, {}}};
    text.createDataSet();
    text.append();
    text.fieldByName("CC001").setAsString("A'B");
    text.fieldByName("CC002").setAsString("01");
    mixed.fieldDefs() = {{"TA001", FieldType::String, 4, 0, {}},
                         {"TA002", FieldType::Integer, 0, 0, {}}};
    mixed.createDataSet();
    mixed.append();
    mixed.fieldByName("TA001").setAsString("X");
    mixed.fieldByName("TA002").setAsInteger(7);
  }
  ClientDataSet text{"cdsMain"};
  ClientDataSet mixed{"cdsMain"};
};

// Each case gives a data set, its key names, a table prefix, overrides and the expected condition.
// Read from the expectations: the unknown key NOPE is left out, an empty prefix leaves the columns
// bare, and the override named "cc002" still replaces CC002 whatever its case. An empty key list
// gives an empty string.
TEST_F(KeyConditions, ExactKeyQuotesTextAndNotNumbers) {
  struct Case {
    ClientDataSet* ds;
    std::vector<std::string> keys;
    std::string table;
    std::map<std::string, std::string> overrides;
    const char* expect;
  } cases[] = {
      {&text, {"CC001", "CC002"}, "BOMMC", {}, "BOMMC.CC001='A''B' and BOMMC.CC002='01'"},
      {&text, {"CC001", "NOPE", "CC002"}, "", {}, "CC001='A''B' and CC002='01'"},
      {&text, {"CC001", "CC002"}, "T", {{"cc002", "0099"}}, "T.CC001='A''B' and T.CC002='0099'"},
      {&mixed, {"TA001", "TA002"}, "M", {}, "M.TA001='X' and M.TA002=7"},
      // A number field given text that is not a number cannot carry SQL.
      {&mixed, {"TA002"}, "", {{"TA002", "1 or 1=1"}}, "TA002=0"},
      {&text, {}, "T", {}, ""},
  };
  // The expected text is streamed as the failure message, so a failing row names itself.
  for (const auto& c : cases)
    EXPECT_EQ(conditions::ExactKey(*c.ds, c.keys, c.table, c.overrides), c.expect) << c.expect;
}

// The leading keys are matched exactly and the last key is compared with >=. A further term
// compares the keys joined as one padded string with >=. The last argument chooses the joining
// syntax: 0 uses + with prefixed columns, 1 uses RPAD and ||.
TEST_F(KeyConditions, FromCurrentStartsAtTheDocument) {
  EXPECT_EQ(conditions::FromCurrent(text, {"CC001", "CC002"}, "BOMMC", 0),
            "BOMMC.CC001='A''B' and BOMMC.CC002>='01' and "
            "BOMMC.CC001+BOMMC.CC002>='A''B      01 '");
  EXPECT_EQ(conditions::FromCurrent(text, {"CC001", "CC002"}, "", 1),
            "CC001='A''B' and CC002>='01' and RPAD(CC001,10)||RPAD(CC002,4)>='A''B      01 '");
  // A number among the keys: no concatenation.
  EXPECT_EQ(conditions::FromCurrent(mixed, {"TA001", "TA002"}, "", 0), "TA001='X' and TA002>=7");
}

// KeyText joins the raw values with "||", with no quote doubling, and an override replaces a
// single value. Joined drops a blank side (" " counts as blank) and puts the second part in
// parentheses, so its "or" stays inside it.
TEST_F(KeyConditions, KeyTextAndJoining) {
  EXPECT_EQ(conditions::KeyText(text, {"CC001", "CC002"}), "A'B||01");
  EXPECT_EQ(conditions::KeyText(text, {"CC001", "CC002"}, {{"CC002", "NEW"}}), "A'B||NEW");
  EXPECT_EQ(conditions::Joined("a=1", ""), "a=1");
  EXPECT_EQ(conditions::Joined(" ", "b=2"), "b=2");
  EXPECT_EQ(conditions::Joined("a=1", "b=2 or c=3"), "a=1 and (b=2 or c=3)");
}

// Builds one result row as a Variant array of string cells, the shape that ParseLinkDefinitions
// and LinkColumnList take.
Variant row(std::initializer_list<const char*> cells) {
  std::vector<Variant> v;
  for (auto* c : cells) v.emplace_back(std::string(c));
  return Variant::arrayOf(std::move(v));
}

// Both rows name TYPE as the field whose value picks a row. The lookup passed to ChooseLink
// answers only for that field, so the value given for TYPE alone decides which row's MR006 comes
// back.
TEST(LinkDefinitions, RowChoiceBySelector) {
  auto rows = ParseLinkDefinitions(Variant::arrayOf({
      row({"1", "TYPE", "CC001", "CC001", "INVI01", "MB001", "MB001", "", "A", "1"}),
      row({"2", "TYPE", "CC001", "CC001", "PURI01", "TC001", "TC001", "", "B", "2"}),
  }));
  ASSERT_EQ(rows.size(), 2u);
  auto pick = [&](std::string type) {
    auto l = ChooseLink(rows, [&](const std::string& f) { return f == "TYPE" ? type : ""; });
    return l ? l->MR006 : std::string("<none>");
  };
  EXPECT_EQ(pick("A"), "INVI01");
  EXPECT_EQ(pick("B"), "PURI01");
  EXPECT_EQ(pick("C"), "<none>");
  rows[0].MR003.clear();
  EXPECT_EQ(pick("C"), "INVI01");  // no selector: the first row
  EXPECT_FALSE(ChooseLink({}, [](const std::string&) { return std::string(); }));
}

// Trace of the cases: one source into one target gives one equality, with the quote doubled. A
// blank value gives nothing. Two sources into one target are joined with the separator, or with
// nothing when it is empty. One source into two targets is split on the separator, so "A-B" yields
// A and B.
TEST(LinkDefinitions, Conditions) {
  struct Case {
    TLinkDefinition link;
    const char* a;
    const char* b;
    const char* expect;  // nullptr: nothing happens
  } cases[] = {
      {{"", "", "CC001", "CC001", "P", "MB001", "MB001", "", "", ""}, "I'1", "", "MB001='I''1'"},
      {{"", "", "CC001", "CC001", "P", "MB001", "MB001", "", "", ""}, " ", "", nullptr},
      {{"", "", "CC001", "CC002", "P", "TC001", "TC002", "", "", ""},
       "A",
       "B",
       "TC001='A' and TC002='B'"},
      {{"", "", "CC001", "CC002", "P", "TC001", "TC001", "-", "", ""}, "A", "B", "TC001='A-B'"},
      {{"", "", "CC001", "CC002", "P", "TC001", "TC001", "", "", ""}, "A", "B", "TC001='AB'"},
      {{"", "", "CC001", "CC002", "P", "TC001", "TC002", "", "", ""}, "", "", nullptr},
      {{"", "", "CC001", "CC001", "P", "TC001", "TC002", "-", "", ""},
       "A-B",
       "",
       "TC001='A' and TC002='B'"},
  };
  // A null expect means LinkCondition must return an empty optional.
  for (const auto& c : cases) {
    auto got = LinkCondition(c.link, c.a, c.b);
    if (!c.expect)
      EXPECT_FALSE(got) << c.a;
    else
      EXPECT_EQ(got.value_or("<none>"), c.expect);
  }
}

// Both cells of every row go into the list, upper-cased, without duplicates and without empty
// names, in order of first appearance and separated by the \3 character. IsLinkColumn matches
// whole names regardless of case, so a prefix, a longer name and the empty string all fail.
TEST(LinkDefinitions, ColumnList) {
  std::string list = LinkColumnList(
      Variant::arrayOf({row({"cc001", "CC001"}), row({"CD003", ""}), row({"cc001", "cd003"})}));
  EXPECT_TRUE(IsLinkColumn(list, "CC001"));
  EXPECT_TRUE(IsLinkColumn(list, "cd003"));
  EXPECT_FALSE(IsLinkColumn(list, "CC00"));
  EXPECT_FALSE(IsLinkColumn(list, "CC0011"));
  EXPECT_FALSE(IsLinkColumn(list, ""));
  EXPECT_EQ(list, std::string("CC001\3CD003"));
}

}  // namespace
}  // namespace kv
