// The .xls writer read back by an independent reader (FreeXL), and its
// refusals.
#include <freexl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/Variant.h"
#include "platform/xls/BiffWriter.h"
#include "platform/xls/XlsxWriter.h"
#include "tests/xls/SampleSheet.h"
#include "tests/xls/TempFolder.h"

namespace kv::xls {
namespace {

using test::TempFolder;

// "YYYY-MM-DD" of a serial day number of the 1900 date system.
std::string dateText(double serial) {
  // 25569 is the serial of 1970-01-01, so the subtraction gives days since then. The steps that
  // follow split the day count into 400-year eras whose years start in March, which puts each leap
  // day at the end of a year. Serial 45352 gives 19783 days, z = 739251, era 5, doe 8766, yoe 24,
  // doy 0 and mp 0, hence day 1, month 3, year 2024: "2024-03-01".
  long z = static_cast<long>(serial) - 25569 + 719468;  // days since 0000-03-01
  long era = z / 146097, doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9,
       y = yoe + era * 400 + (m <= 2);
  std::string text = std::to_string(y) + (m < 10 ? "-0" : "-") + std::to_string(m) +
                     (d < 10 ? "-0" : "-") + std::to_string(d);
  return text;
}

// Holds a FreeXL handle for one test and closes it on destruction. rc() is the open result and is
// checked before any use of h().
class FreeXlFile {
 public:
  explicit FreeXlFile(const std::string& path) { rc_ = freexl_open(path.c_str(), &h_); }
  ~FreeXlFile() {
    if (h_) freexl_close(h_);
  }
  int rc() const { return rc_; }
  const void* h() const { return h_; }

 private:
  const void* h_ = nullptr;
  int rc_;
};

// Reduces a FreeXL cell to a text of kind and value, so it can be compared with the expected cell
// described the same way.
std::string describe(const FreeXL_CellValue& v) {
  switch (v.type) {
    case FREEXL_CELL_NULL:
      return "null";
    case FREEXL_CELL_INT:
      return "int " + std::to_string(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return "double " + floatToText(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      return std::string("text ") + v.value.text_value;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return std::string("date ") + v.value.text_value;
  }
  return "?";
}

// None and Blank both expect an empty cell. Whole numbers, booleans included, expect the integer
// form and other numbers a double, so -995 (r = 4) must read as "int -995" and -998.75 (r = 1) as
// a double. Dates are rendered with dateText.
std::string describe(const sample::Expected& e) {
  switch (e.kind) {
    case sample::Kind::None:
    case sample::Kind::Blank:
      return "null";
    case sample::Kind::Number:
    case sample::Kind::Boolean:
      if (e.number == std::floor(e.number)) return "int " + std::to_string(int64_t(e.number));
      return "double " + floatToText(e.number);
    case sample::Kind::Text:
      return "text " + e.text;
    case sample::Kind::Date:
      return "date " + dateText(e.number);
  }
  return "?";
}

TEST(XlsWriter, FullSheetReadsBackCellByCell) {
  TempFolder dir;
  const std::string path = dir.file("全表.xls");
  constexpr uint32_t kDataRows = 65535;  // with the titles, every row of the format
  {
    BiffWriter w;
    sample::write(w, kDataRows);
    w.save(path);
  }
  // After the save, only the saved file is in the folder.
  EXPECT_EQ(dir.entries(), 1u) << "no temporary file stays behind";

  FreeXlFile f(path);
  ASSERT_EQ(f.rc(), FREEXL_OK);
  unsigned info = 0;
  ASSERT_EQ(freexl_get_info(f.h(), FREEXL_BIFF_SHEET_COUNT, &info), FREEXL_OK);
  EXPECT_EQ(info, 1u);
  ASSERT_EQ(freexl_get_info(f.h(), FREEXL_BIFF_VERSION, &info), FREEXL_OK);
  EXPECT_EQ(info, unsigned(FREEXL_BIFF_VER_8));
  const char* name = nullptr;
  ASSERT_EQ(freexl_get_worksheet_name(f.h(), 0, &name), FREEXL_OK);
  EXPECT_STREQ(name, sample::kSheetName);
  ASSERT_EQ(freexl_select_active_worksheet(f.h(), 0), FREEXL_OK);
  unsigned rows = 0;
  unsigned short cols = 0;
  ASSERT_EQ(freexl_worksheet_dimensions(f.h(), &rows, &cols), FREEXL_OK);
  // 65535 data rows plus the title row make 65536.
  ASSERT_EQ(rows, kDataRows + 1);
  ASSERT_EQ(cols, sample::kColumns);

  int mismatches = 0;
  // The mismatch limit is checked only between rows, so the last counted row can add up to eight
  // more failures.
  for (uint32_t r = 0; r < rows && mismatches < 5; ++r) {
    for (int c = 0; c < sample::kColumns; ++c) {
      FreeXL_CellValue v;
      ASSERT_EQ(freexl_get_cell_value(f.h(), r, c, &v), FREEXL_OK);
      std::string got = describe(v), want = describe(sample::expected(r, c));
      if (got != want) {
        ADD_FAILURE() << "row " << r << " column " << c << ": " << got.substr(0, 60)
                      << " instead of " << want.substr(0, 60);
        ++mismatches;
      }
    }
  }
}

// rows starts at 9, so a dimensions call that left it untouched would fail the check for 0.
TEST(XlsWriter, EmptySheetAndSmallStreamStillOpen) {
  TempFolder dir;
  BiffWriter w;
  w.setSheetName("空表");
  w.save(dir.file("empty.xls"));
  FreeXlFile f(dir.file("empty.xls"));
  ASSERT_EQ(f.rc(), FREEXL_OK);
  ASSERT_EQ(freexl_select_active_worksheet(f.h(), 0), FREEXL_OK);
  unsigned rows = 9;
  unsigned short cols = 9;
  ASSERT_EQ(freexl_worksheet_dimensions(f.h(), &rows, &cols), FREEXL_OK);
  EXPECT_EQ(rows, 0u);
}

// Each value sits in its own row of column 0. FreeXL may return it as an integer or as a double,
// and either must equal the written value exactly. 536870911 and -536870912 are 2^29 - 1 and
// -2^29, and 536870912 lies just past the positive one.
TEST(XlsWriter, NumbersKeepEveryBit) {
  // Small integers, hundredths and plain doubles take different record forms.
  const double values[] = {
      0,     -0.0,   1,   -1,    536870911, -536870912,       536870912, 0.5,         0.01,
      12.34, -12.34, 0.1, 1e300, -1e-300,   3.14159265358979, 1e15,      123456789.12};
  TempFolder dir;
  BiffWriter w;
  for (size_t i = 0; i < std::size(values); ++i) w.writeNumber(i, 0, values[i]);
  w.save(dir.file("n.xls"));
  FreeXlFile f(dir.file("n.xls"));
  ASSERT_EQ(f.rc(), FREEXL_OK);
  ASSERT_EQ(freexl_select_active_worksheet(f.h(), 0), FREEXL_OK);
  for (size_t i = 0; i < std::size(values); ++i) {
    FreeXL_CellValue v;
    ASSERT_EQ(freexl_get_cell_value(f.h(), i, 0, &v), FREEXL_OK);
    double got = v.type == FREEXL_CELL_INT ? double(v.value.int_value) : v.value.double_value;
    EXPECT_EQ(got, values[i]) << "row " << i;
  }
}

// One refusal case: the action, and a fragment that its WriteError message must contain.
struct Refusal {
  const char* what;
  std::function<void(SpreadsheetWriter&)> act;
  const char* message;
};

// Each case gets a fresh BiffWriter. Indices are 0-based while messages count from 1, so row index
// 65536 is reported as row 65537.
TEST(XlsWriter, RefusesWhatTheFormatCannotHold) {
  const std::vector<Refusal> cases = {
      {"row past the last", [](auto& w) { w.writeNumber(65536, 0, 1); }, "Row 65537 is beyond"},
      {"column past the last", [](auto& w) { w.writeText(0, 256, "x"); }, "Column 257 is beyond"},
      {"row above the written ones",
       [](auto& w) {
         w.writeNumber(40, 0, 1);
         w.writeNumber(39, 0, 1);
       },
       "rows are written from top to bottom"},
      {"text longer than a cell holds", [](auto& w) { w.writeText(0, 0, std::string(32768, 'x')); },
       "longer than the 32,767"},
      {"empty sheet name", [](auto& w) { w.setSheetName(""); }, "cannot be empty"},
      {"long sheet name", [](auto& w) { w.setSheetName(std::string(32, 'a')); }, "31 characters"},
      {"sheet name with a slash", [](auto& w) { w.setSheetName("a/b"); }, "contains one of"},
      {"unknown style", [](auto& w) { w.writeNumber(0, 0, 1, 99); }, "Unknown cell style"},
  };
  for (const auto& c : cases) {
    BiffWriter w;
    try {
      c.act(w);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const WriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

// Three saves that must fail: a missing parent folder, a parent that is a plain file, and a target
// that is an existing directory. Each error must name the path.
TEST(XlsWriter, FailedSaveLeavesNothingBehind) {
  TempFolder dir;
  { std::ofstream(dir.file("plain-file")) << "x"; }
  std::filesystem::create_directory(dir.file("taken.xls"));
  std::ofstream(dir.file("taken.xls/keep")) << "kept";
  for (const std::string& path :
       {dir.file("missing-folder/a.xls"), dir.file("plain-file/a.xls"), dir.file("taken.xls")}) {
    BiffWriter w;
    w.writeText(0, 0, "内容");
    try {
      w.save(path);
      ADD_FAILURE() << path << " was written";
    } catch (const WriteError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  // plain-file and taken.xls remain, and the directory's content is untouched.
  EXPECT_EQ(dir.entries(), 2u) << "only the two files made by the test";
  EXPECT_TRUE(std::filesystem::exists(dir.file("taken.xls/keep")));
}

// Once saved, the writer refuses further cells and a second save.
TEST(XlsWriter, SavedWriterTakesNoMoreCells) {
  TempFolder dir;
  BiffWriter w;
  w.writeNumber(0, 0, 1);
  w.save(dir.file("a.xls"));
  EXPECT_THROW(w.writeNumber(1, 0, 2), WriteError);
  EXPECT_THROW(w.save(dir.file("b.xls")), WriteError);
}

// TMPDIR points at a folder of its own, so the test can check that the writer and the library it
// uses leave no temporary files behind.
TEST(XlsxWriter, GoesBeyondTheBinaryRowLimit) {
  TempFolder dir, work;
  setenv("TMPDIR", work.path().c_str(), 1);
  {
    XlsxWriter w;
    w.setSheetName("大表");
    w.writeText(0, 0, "序号");
    for (uint32_t r = 1; r <= 70000; ++r) w.writeNumber(r, 0, r);
    // Renaming after cells exist is refused, and row 5 lies above the rows already written.
    EXPECT_THROW(w.setSheetName("改名"), WriteError) << "named when created";
    EXPECT_THROW(w.writeNumber(5, 0, 1), WriteError);
    w.save(dir.file("big.xlsx"));
  }
  unsetenv("TMPDIR");
  std::ifstream in(dir.file("big.xlsx"), std::ios::binary);
  char magic[2] = {};
  in.read(magic, 2);
  // An .xlsx file is a ZIP archive, whose first bytes are "PK".
  EXPECT_EQ(std::string(magic, 2), "PK");
  EXPECT_EQ(dir.entries(), 1u);
  EXPECT_EQ(work.entries(), 0u) << "the library's and the writer's temporary files are gone";
}

// A failed save and a writer destroyed without saving must both leave nothing in the target folder
// or the temporary folder.
TEST(XlsxWriter, UnsavedOrFailedWorkbookLeavesNoFile) {
  TempFolder dir, work;
  setenv("TMPDIR", work.path().c_str(), 1);
  {
    XlsxWriter w;
    w.writeText(0, 0, "x");
    EXPECT_THROW(w.save(dir.file("no-folder/a.xlsx")), WriteError);
  }
  {
    XlsxWriter w;
    w.writeText(0, 0, "x");
  }
  unsetenv("TMPDIR");
  EXPECT_EQ(dir.entries(), 0u);
  EXPECT_EQ(work.entries(), 0u);
}

}  // namespace
}  // namespace kv::xls
