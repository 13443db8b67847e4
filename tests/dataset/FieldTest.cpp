/*
 * Checks the value-formatting helpers and the Field accessors of a ClientDataSet: number and date
 * patterns, text conversions with their range checks, the display and edit text hooks, and field
 * labels, order and lookup. Each fixture test starts from a fresh one-record data set with one
 * field per type.
 */
#include <gtest/gtest.h>

#include "platform/dataset/ClientDataSet.h"

namespace kv {
namespace {

// The patterns cover grouping, fixed and optional decimals, and rounding: 999.6 under "#,##0"
// carries into a new group as "1,000". They also cover separate positive;negative;zero sections,
// double- and single-quoted literals, and an empty pattern that falls back to plain output.
TEST(FormatFloat, Patterns) {
  struct Case {
    const char* format;
    double value;
    const char* expect;
  } cases[] = {
      {"#,##0.#", 1234.5, "1,234.5"},
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.000", 0.0005, "0.001"},
      {"#,##0.#######", 1234567.125, "1,234,567.125"},
      {"##0.#######", 12.0, "12"},
      {"0.00", -3.14159, "-3.14"},
      {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
      {"0.00;-0.00;\"zero\"", 0.0, "zero"},
      {"#,##0", 999.6, "1,000"},
      {"0.0 'kg'", 2.26, "2.3 kg"},
      {"", 2.5, "2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFloat(c.format, c.value), c.expect) << c.format;
}

// Day numbers count from zero: the last case shows day 0 as 1899-12-30. "nn" stands for minutes,
// while "mm" is the month.
TEST(FormatDateTime, Patterns) {
  double d = 38718.5;  // 2006-01-01 12:00
  EXPECT_EQ(formatDateTime("yyyy/mm/dd", d), "2006/01/01");
  EXPECT_EQ(formatDateTime("yyyymmdd hh:nn:ss", d), "20060101 12:00:00");
  EXPECT_EQ(formatDateTime("yy-m-d", 0), "99-12-30");
}

class Fields : public ::testing::Test {
 protected:
  // The data set is created from these definitions and a record is appended, so each test writes
  // into an inserted record that is still being edited.
  void SetUp() override {
    ds.fieldDefs() = {{"S", FieldType::String, 5, 0, {}},  {"I", FieldType::SmallInt, 0, 0, {}},
                      {"F", FieldType::Float, 0, 0, {}},   {"D", FieldType::Date, 0, 0, {}},
                      {"B", FieldType::Boolean, 0, 0, {}}, {"V", FieldType::Variant, 0, 0, {}},
                      {"W", FieldType::Word, 0, 0, {}},    {"M", FieldType::Memo, 0, 0, {}}};
    ds.createDataSet();
    ds.append();
  }
  ClientDataSet ds{"cds"};
};

TEST_F(Fields, ConversionsAndRanges) {
  Field& s = ds.fieldByName("S");
  s.setAsString("abcdefgh");
  EXPECT_EQ(s.asString(), "abcde");  // cut to the field size
  s.setAsString("品号品号品号");
  EXPECT_EQ(s.asString(), "品号品号品");  // characters, not bytes
  Field& i = ds.fieldByName("I");
  i.setAsString(" 42 ");
  EXPECT_EQ(i.asInteger(), 42);
  // 40000 lies beyond SmallInt's range and "4x" is not a number; both throw, and the check after
  // them shows that a refused write keeps the old 42.
  EXPECT_THROW(i.setAsInteger(40000), DataSetError);
  EXPECT_THROW(i.setAsString("4x"), DataSetError);
  EXPECT_EQ(i.asInteger(), 42);
  EXPECT_THROW(ds.fieldByName("W").setAsInteger(-1), DataSetError);
  // An empty string clears the field to null rather than parsing as zero.
  i.setAsString("");
  EXPECT_TRUE(i.isNull());
  Field& d = ds.fieldByName("D");
  d.setAsString("2006-01-01");
  // This is the same day number as in the date-format test, without the half day.
  EXPECT_DOUBLE_EQ(d.asDateTime(), 38718);
  EXPECT_EQ(d.asString(), "2006-01-01");
  EXPECT_THROW(d.setAsString("2006-13-01"), DataSetError);
  Field& b = ds.fieldByName("B");
  b.setAsString("Y");
  EXPECT_TRUE(b.asBoolean());
  EXPECT_EQ(b.asString(), "True");
  Field& v = ds.fieldByName("V");
  v.setValue(Variant::arrayOf({Variant(1), Variant("x")}));
  ds.post();
  EXPECT_EQ(v.value()[1].toString(), "x");
  ds.edit();
  // M has size 0, yet a 10000-character memo comes back whole after post.
  ds.fieldByName("M").setAsString(std::string(10000, 'm'));
  ds.post();
  EXPECT_EQ(ds.fieldByName("M").asString().size(), 10000u);
}

TEST_F(Fields, TextAndDisplayText) {
  Field& f = ds.fieldByName("F");
  // displayText uses the display format and text uses the edit format, so one value reads
  // "1,234.50" and "1234.5".
  f.setDisplayFormat("#,##0.00");
  f.setEditFormat("0.##");
  f.setAsFloat(1234.5);
  EXPECT_EQ(f.displayText(), "1,234.50");
  EXPECT_EQ(f.text(), "1234.5");
  // Once set, OnGetText replaces both texts; its flag tells display from edit.
  f.OnGetText = [](Field& fld, std::string& text, bool display) {
    text = (display ? "shown:" : "edit:") + fld.asString();
  };
  EXPECT_EQ(f.displayText(), "shown:1234.5");
  EXPECT_EQ(f.text(), "edit:1234.5");
  // OnSetText takes over setText, so "50" is stored as 0.5.
  f.OnSetText = [](Field& fld, const std::string& text) { fld.setAsFloat(std::stod(text) / 100); };
  f.setText("50");
  EXPECT_DOUBLE_EQ(f.asFloat(), 0.5);
  f.clear();
  EXPECT_TRUE(f.isNull());
  // A null value with no handler shows as empty text, not as a formatted zero.
  f.OnGetText = nullptr;
  EXPECT_EQ(f.displayText(), "");
}

TEST_F(Fields, PropertiesAndIndex) {
  Field& f = ds.fieldByName("F");
  EXPECT_EQ(f.displayLabel(), "F");
  f.setDisplayLabel("组成用量");
  EXPECT_EQ(f.displayLabel(), "组成用量");
  EXPECT_EQ(ds.fieldByName("S").displayWidth(), 5);
  EXPECT_EQ(f.index(), 2);
  // Moving F to the front shifts S from index 0 to 1.
  f.setIndex(0);
  EXPECT_EQ(ds.field(0).fieldName(), "F");
  EXPECT_EQ(ds.fieldByName("S").index(), 1);
  EXPECT_THROW(ds.fieldByName("nope"), DataSetError);
  EXPECT_EQ(ds.findField("s"), &ds.fieldByName("S"));  // names without case
  f.setReadOnly(true);
  EXPECT_FALSE(f.canModify());
}

}  // namespace
}  // namespace kv
