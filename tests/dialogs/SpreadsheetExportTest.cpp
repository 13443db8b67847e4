// The query result exported to a spreadsheet through "Excel.Application" and
// straight to a file, read back with FreeXL.
#include <freexl.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "dialogs/SpreadsheetExport.h"
#include "platform/MessageService.h"
#include "platform/xls/ExcelApplication.h"
#include "tests/dataset/FakeProvider.h"
#include "tests/xls/TempFolder.h"

namespace kv {
namespace {

using xls::test::TempFolder;

// Records every message. Queued answers are used in order; once they run out, a box offering dbOK
// gets mrOk and any other gets mrNo.
class ScriptedMessages : public MessageService {
 public:
  int showMessage(const MessageBoxSpec& spec) override {
    shown.push_back(spec);
    if (answers.empty()) return spec.buttons & dbOK ? mrOk : mrNo;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<MessageBoxSpec> shown;
  std::deque<int> answers;
};

// Cancelled turns true once steps reaches cancelAt and never while cancelAt is negative; lastMax
// keeps the max of the latest ShowStatus.
class RecordingProgress : public TExportProgress {
 public:
  void ShowStatus(const std::string& text, int min, int max) override {
    texts.push_back(text);
    lastMax = max;
    (void)min;
    open = true;
  }
  void Step() override { ++steps; }
  void CloseStatus() override { open = false; }
  bool Cancelled() const override { return cancelAt >= 0 && steps >= cancelAt; }

  std::vector<std::string> texts;
  int lastMax = -1, steps = 0, cancelAt = -1;
  bool open = false;
};

// tm_isdst -1 lets mktime decide daylight saving. The resulting stamp, in
// year-month-day-hour-minute-second form, is the one in the expected file names.
std::time_t march1st() {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 1;
  tm.tm_hour = 9;
  tm.tm_min = 5;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Component-group heads: a hidden column, a null amount, a percentage, a
// boolean and a date-time column (left empty).
DataPacket heads(int rows) {
  // Row r has code "A%05d", e.g. 7 gives A00007, FLAG r % 5 and CD004 r * 0.5 - 20, e.g. 4 gives
  // -18, or Null on every tenth row. RATE is always 0.125, ACTIVE is true on even rows, and
  // CREATE_DATE holds the same value in every row.
  DataPacket p;
  auto field = [](const char* name, FieldType type, int size = 0) {
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    return d;
  };
  p.fields = {field("CC001", FieldType::String, 20), field("CC001C1", FieldType::String, 40),
              field("UDF01", FieldType::String, 20), field("FLAG", FieldType::Integer),
              field("CD004", FieldType::Float),      field("RATE", FieldType::Float),
              field("ACTIVE", FieldType::Boolean),   field("CREATE_DATE", FieldType::DateTime)};
  for (int r = 1; r <= rows; ++r) {
    PacketRow row;
    char code[16];
    std::snprintf(code, sizeof code, "A%05d", r);
    row.values = {Variant(code),
                  Variant("不锈钢螺栓" + std::to_string(r)),
                  Variant("hidden"),
                  Variant(r % 5),
                  r % 10 == 0 ? Variant(Null) : Variant(r * 0.5 - 20),
                  Variant(0.125),
                  Variant(r % 2 == 0),
                  Variant::dateTime(45352)};
    p.rows.push_back(std::move(row));
  }
  return p;
}

class SpreadsheetExportTest : public ::testing::Test {
 public:
  // Opens are recorded instead of performed. TearDown removes both the opener and the message
  // service, so no test sees another's objects.
  void SetUp() override {
    excel::registerExcelApplication();
    excel::setDocumentOpener([this](const std::string& p) { opened.push_back(p); });
    MessageService::setInstance(messages);
  }
  void TearDown() override {
    MessageService::setInstance(nullptr);
    excel::setDocumentOpener(nullptr);
  }

  // 50 records per packet, so only part of a larger set is fetched at first. Hiding UDF01 leaves
  // seven of the eight fields for export, and the labels become column titles.
  void open(int rows) {
    provider = std::make_shared<test::FakeProvider>(heads(rows));
    ds.setProvider(provider);
    ds.packetRecords = 50;
    ds.open();
    ds.fieldByName("UDF01").setVisible(false);
    ds.fieldByName("CC001").setDisplayLabel("母件品号");
    ds.fieldByName("CC001C1").setDisplayLabel("品名");
    ds.fieldByName("RATE").setEditMask("0.00%");
  }
  // Files go to c_data/DS under the temp folder. Only CD004 gets 2 decimals; -1 is returned for
  // every other field. The clock is fixed so file names can be predicted. Direct-file opens are
  // prefixed "file:" to tell them apart from workbook opens, which come through the document
  // opener unprefixed.
  TExportOwner owner() {
    TExportOwner o;
    o.ProgramCode = "BOMI21";
    o.Folder = dir.file("c_data/DS");
    o.Decimals = [](Field& f) { return f.fieldName() == "CD004" ? 2 : -1; };
    o.PercentMask = "0.00%";
    o.Progress = &progress;
    o.Now = [] { return march1st(); };
    o.OpenFile = [this](const std::string& p) { opened.push_back("file:" + p); };
    return o;
  }

  TempFolder dir;
  std::shared_ptr<ScriptedMessages> messages = std::make_shared<ScriptedMessages>();
  RecordingProgress progress;
  std::vector<std::string> opened;
  std::shared_ptr<test::FakeProvider> provider;
  ClientDataSet ds;
  TOLEExcel excel;
};

// h stays null when FreeXL cannot open the file; size and at use h unchecked, so callers assert h
// first.
struct Sheet {
  const void* h = nullptr;
  explicit Sheet(const std::string& path) {
    if (freexl_open(path.c_str(), &h) != FREEXL_OK || !h) h = nullptr;
    if (h) freexl_select_active_worksheet(h, 0);
  }
  ~Sheet() {
    if (h) freexl_close(h);
  }
  std::pair<unsigned, unsigned short> size() const {
    unsigned rows = 0;
    unsigned short cols = 0;
    freexl_worksheet_dimensions(h, &rows, &cols);
    return {rows, cols};
  }
  // Numeric cells come back as "n" plus their text whether stored as integer or double, empty
  // cells as "", and anything else as its text.
  std::string at(int r, int c) const {
    FreeXL_CellValue v;
    if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) return "?";
    switch (v.type) {
      // Numbers, whichever record form carried them.
      case FREEXL_CELL_INT:
        return "n" + floatToText(static_cast<double>(v.value.int_value));
      case FREEXL_CELL_DOUBLE:
        return "n" + floatToText(v.value.double_value);
      case FREEXL_CELL_NULL:
        return "";
      default:
        return v.value.text_value;
    }
  }
};

// Only 50 of the 120 rows are fetched before the export, yet all 120 rows plus a title row are
// expected. The current record, the enabled controls and a closed progress with max 120 must all
// be restored. No answer is queued, so the open question gets mrNo unless it offers dbOK; the
// application is then expected disconnected and nothing opened.
TEST_F(SpreadsheetExportTest, TypedExportHasEveryRowTitlesAndTypes) {
  open(120);
  ds.setRecNo(3);
  ASSERT_EQ(ds.recordCount(), 50) << "one packet fetched so far";
  TSpreadsheetExport exp(excel, owner());
  ASSERT_EQ(exp.ExportToExcel(ds, true), TExportResult::Done);

  const std::string file = dir.file("c_data/DS/BOMI21_20240301090507.xls");
  EXPECT_EQ(exp.LastPath(), file);
  EXPECT_EQ(ds.recNo(), 3);
  EXPECT_FALSE(ds.controlsDisabled());
  EXPECT_FALSE(progress.open);
  EXPECT_EQ(progress.lastMax, 120);
  ASSERT_FALSE(messages->shown.empty());
  EXPECT_EQ(messages->shown.back().text, "转出文档: \r" + file + "\r\r是否打开文档?");
  EXPECT_FALSE(excel.Connected()) << "No closes the application";
  EXPECT_TRUE(opened.empty());

  Sheet s(file);
  ASSERT_TRUE(s.h);
  EXPECT_EQ(s.size(), std::make_pair(121u, static_cast<unsigned short>(7)));
  const std::vector<std::string> titles = {"母件品号", "品名",   "FLAG",       "CD004",
                                           "RATE",     "ACTIVE", "CREATE_DATE"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(s.at(0, c), titles[c]);
  for (int r = 1; r <= 120; ++r) {
    char code[16];
    std::snprintf(code, sizeof code, "A%05d", r);
    ASSERT_EQ(s.at(r, 0), code) << r;
    ASSERT_EQ(s.at(r, 1), "不锈钢螺栓" + std::to_string(r));
    ASSERT_EQ(s.at(r, 2), "n" + std::to_string(r % 5));
    ASSERT_EQ(s.at(r, 3), r % 10 == 0 ? "" : "n" + floatToText(r * 0.5 - 20)) << r;
    // RATE has a percent mask, so it is compared with the field's display text instead of as a
    // number.
    ASSERT_EQ(s.at(r, 4), ds.fieldByName("RATE").displayText()) << "percentages stay texts";
    ASSERT_EQ(s.at(r, 5), r % 2 == 0 ? "Y" : "N");
    ASSERT_EQ(s.at(r, 6), "");
  }
}

// The text variant stores every cell as text, so row 1's FLAG reads "1" and not "n1". Yes opens
// through the document opener, without the "file:" prefix.
TEST_F(SpreadsheetExportTest, YesOpensTheSavedWorkbook) {
  open(5);
  messages->answers = {mrYes};
  TSpreadsheetExport exp(excel, owner());
  ASSERT_EQ(exp.ExportToExcelAsText(ds), TExportResult::Done);
  EXPECT_EQ(opened, std::vector<std::string>{exp.LastPath()});
  Sheet s(exp.LastPath());
  EXPECT_EQ(s.at(1, 2), "1") << "every value as text";
}

// Cancelled becomes true after 60 steps. Cancelling must leave no c_data folder and an empty
// LastPath, put the record back at 7, and disconnect the application.
TEST_F(SpreadsheetExportTest, CancelSavesNothingAndRestoresTheDataSet) {
  open(120);
  ds.setRecNo(7);
  progress.cancelAt = 60;
  TSpreadsheetExport exp(excel, owner());
  EXPECT_EQ(exp.ExportToExcel(ds, true), TExportResult::Cancelled);
  EXPECT_EQ(ds.recNo(), 7);
  EXPECT_FALSE(ds.controlsDisabled());
  EXPECT_FALSE(progress.open);
  EXPECT_FALSE(excel.Connected());
  EXPECT_FALSE(std::filesystem::exists(dir.file("c_data")));
  EXPECT_TRUE(exp.LastPath().empty());
}

// A plain file named c_data stops c_data/DS from being made. Exactly one warning naming the folder
// is expected, and the application must stay disconnected.
TEST_F(SpreadsheetExportTest, FolderThatCannotBeMadeIsReported) {
  std::ofstream(dir.file("c_data")) << "a file where the folder should be";
  open(3);
  TSpreadsheetExport exp(excel, owner());
  EXPECT_EQ(exp.ExportToExcel(ds, false), TExportResult::Failed);
  ASSERT_EQ(messages->shown.size(), 1u);
  EXPECT_EQ(messages->shown[0].text, "创建目录" + dir.file("c_data/DS") + "失败!");
  EXPECT_EQ(messages->shown[0].kind, DialogKind::Warning);
  EXPECT_FALSE(excel.Connected());
}

// 65536 rows are too many for one xls sheet, and the first message names that count. Declining
// cancels and leaves no folder. Accepting writes an .xlsx, and the second queued mrNo declines
// opening it. The set is closed so the next pass can reopen it with a new provider.
TEST_F(SpreadsheetExportTest, RowsBeyondAnXlsSheetAreOfferedAsXlsx) {
  for (int answer : {mrNo, mrYes}) {
    open(65536);
    messages->shown.clear();
    messages->answers = {answer, mrNo};
    TSpreadsheetExport exp(excel, owner());
    TExportResult r = exp.ExportToFile(ds);
    ASSERT_FALSE(messages->shown.empty());
    EXPECT_NE(messages->shown[0].text.find("65536 行"), std::string::npos)
        << messages->shown[0].text;
    if (answer == mrNo) {
      EXPECT_EQ(r, TExportResult::Cancelled);
      EXPECT_FALSE(std::filesystem::exists(dir.file("c_data")));
    } else {
      EXPECT_EQ(r, TExportResult::Done);
      EXPECT_EQ(exp.LastPath(), dir.file("c_data/DS/BOMI21_20240301090507.xlsx"));
      EXPECT_TRUE(std::filesystem::exists(exp.LastPath()));
    }
    ds.close();
  }
}

// Row 4 gives FLAG 4, CD004 4 * 0.5 - 20 = -18 and ACTIVE Y, while row 10's null CD004 stays
// empty. Yes opens through OpenFile, hence the "file:" prefix.
TEST_F(SpreadsheetExportTest, FileExportWritesNumbersAndTextsAndOpensOnYes) {
  open(60);
  messages->answers = {mrYes};
  TSpreadsheetExport exp(excel, owner());
  ASSERT_EQ(exp.ExportToFile(ds), TExportResult::Done);
  EXPECT_EQ(opened, std::vector<std::string>{"file:" + exp.LastPath()});
  Sheet s(exp.LastPath());
  EXPECT_EQ(s.size(), std::make_pair(61u, static_cast<unsigned short>(7)));
  EXPECT_EQ(s.at(0, 0), "母件品号");
  EXPECT_EQ(s.at(4, 2), "n4");
  EXPECT_EQ(s.at(4, 3), "n-18");
  EXPECT_EQ(s.at(10, 3), "") << "a null number stays empty";
  EXPECT_EQ(s.at(4, 5), "Y");
}

// A set that was never opened and one opened with zero rows both give NothingToExport without any
// message.
TEST_F(SpreadsheetExportTest, EmptyOrClosedDataSetExportsNothing) {
  TSpreadsheetExport exp(excel, owner());
  EXPECT_EQ(exp.ExportToExcel(ds, true), TExportResult::NothingToExport);
  open(0);
  EXPECT_EQ(exp.ExportToFile(ds), TExportResult::NothingToExport);
  EXPECT_TRUE(messages->shown.empty());
}

// A "," sign gives the "#,##0" base and an empty one gives "0", and decimals add that many zeros
// after a point. The type picks the rest of the pattern, e.g. tp_Number1 with 2 and "," gives
// "#,##0.00_);(#,##0.00)".
TEST(OLEExcel, NumberFormatText) {
  const struct {
    TNumberType type;
    int decimals;
    const char* sign;
    const char* want;
  } cases[] = {
      {tp_Number4, 2, ",", "#,##0.00_ "},
      {tp_Number4, 0, ",", "#,##0_ "},
      {tp_Number4, 3, "", "0.000_ "},
      {tp_Number1, 2, ",", "#,##0.00_);(#,##0.00)"},
      {tp_Number2, 1, "", "0.0_);(0.0)"},
      {tp_Number3, 0, ",", "#,##0;#,##0"},
      {tp_Number5, 2, ",", "#,##0.00_ ;-#,##0.00 "},
  };
  for (const auto& c : cases) {
    TOLEExcel x;
    x.NumberType = c.type;
    x.Decimals = c.decimals;
    x.ThousandsSign = c.sign;
    EXPECT_EQ(x.NumberFormatText(), c.want);
  }
}

// The file name is the program, "_", the stamp and ".xls". The folder is the base plus c_data and
// the subfolder; an empty subfolder, ".", "..", or one containing a slash throws invalid_argument.
TEST(SpreadsheetExportNames, FileAndFolder) {
  EXPECT_EQ(TSpreadsheetExport::FileName("P", march1st()), "P_20240301090507.xls");
  EXPECT_EQ(TSpreadsheetExport::ExportFolder("/opt/keelson", "DS"), "/opt/keelson/c_data/DS");
  for (const char* bad : {"..", "../x", "a/b", "", "."})
    EXPECT_THROW(TSpreadsheetExport::ExportFolder("/opt/keelson/", bad), std::invalid_argument)
        << bad;
}

}  // namespace
}  // namespace kv
