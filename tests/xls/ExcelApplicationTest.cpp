// "Excel.Application" driven by late binding the way the export drives it,
// read back with FreeXL.
#include <freexl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ClassRegistry.h"
#include "platform/xls/ExcelApplication.h"
#include "tests/xls/TempFolder.h"

namespace kv::excel {
namespace {

using xls::test::TempFolder;

class ExcelApplicationTest : public ::testing::Test {
 public:
  // Each test gets a fresh application from the registry. The opener lambda stands in for opening
  // a document, so the tests can see which saved paths would be shown, and in what order.
  void SetUp() override {
    registerExcelApplication();
    setDocumentOpener([this](const std::string& path) { opened.push_back(path); });
    app = createObject(kProgId);
  }
  // Resets the opener so that no later test calls into this fixture's `opened` vector after the
  // fixture is gone.
  void TearDown() override { setDocumentOpener(nullptr); }

  // Starts a one-sheet workbook, keeps it in `book` for SaveAs and FullName, and returns its
  // active sheet. Each call adds another workbook to the same application.
  std::shared_ptr<Dispatch> newSheet() {
    app->setProperty("SheetsInNewWorkbook", 1);
    book = lateCall(app->getProperty("Workbooks"), "Add").toObject();
    return book->getProperty("ActiveSheet").toObject();
  }
  // Cells takes a 1-based row and column, as the refusal case with row 0 expects.
  static std::shared_ptr<Dispatch> cell(const std::shared_ptr<Dispatch>& sheet, int r, int c) {
    return sheet->call("Cells", {r, c}).toObject();
  }

  std::vector<std::string> opened;
  std::shared_ptr<Dispatch> app;
  std::shared_ptr<Dispatch> book;
};

// One cell as FreeXL sees it. Type stays 0, text stays empty and number stays 0 when the file or
// the cell cannot be read.
struct Read {
  int type;
  std::string text;
  double number;
};

// Opens the file anew for each cell and reads the first worksheet with FreeXL's 0-based row and
// column, so Cells(2, 1) is read as (1, 0). Integers and doubles both land in `number`; text, date
// and datetime values land in `text`.
Read readCell(const std::string& path, int row, int col) {
  const void* h = nullptr;
  Read out{0, {}, 0};
  if (freexl_open(path.c_str(), &h) != FREEXL_OK || !h) return out;
  FreeXL_CellValue v;
  if (freexl_select_active_worksheet(h, 0) == FREEXL_OK &&
      freexl_get_cell_value(h, row, col, &v) == FREEXL_OK) {
    out.type = v.type;
    if (v.type == FREEXL_CELL_INT) out.number = v.value.int_value;
    if (v.type == FREEXL_CELL_DOUBLE) out.number = v.value.double_value;
    if (v.type == FREEXL_CELL_SST_TEXT || v.type == FREEXL_CELL_TEXT ||
        v.type == FREEXL_CELL_DATE || v.type == FREEXL_CELL_DATETIME)
      out.text = v.value.text_value;
  }
  freexl_close(h);
  return out;
}

TEST_F(ExcelApplicationTest, ExportWritesTypedCellsAndOpensOnlyWhenVisible) {
  TempFolder dir;
  auto sheet = newSheet();
  // With the application hidden, SaveAs must not hand the file to the opener.
  app->setProperty("Visible", false);
  sheet->setProperty("Name", "BOMI21");

  // Titles: text cells with a font.
  const char* titles[] = {"品号", "用量", "生效日", "备注"};
  for (int c = 1; c <= 4; ++c) {
    auto title = cell(sheet, 1, c);
    auto font = title->getProperty("Font").toObject();
    font->setProperty("Name", "宋体");
    font->setProperty("FontStyle", "Bold");
    font->setProperty("Underline", -4142);
    font->setProperty("Size", 12);
    title->setProperty("Value", titles[c - 1]);
  }
  EXPECT_TRUE(cell(sheet, 1, 1)->getProperty("Font").toObject()->getProperty("Bold").toBool());
  sheet->call("Columns", {1}).toObject()->setProperty("ColumnWidth", 18);

  // A record: a code kept as text, a negative amount in red, a date, an error cell.
  sheet->call("Cells", {1, 1}).toObject()->call("Select");
  auto code = cell(sheet, 2, 1);
  // The "@" text format keeps the leading zeros, so the code reads back as shared-string text
  // "00123" rather than as the number 123.
  code->setProperty("NumberFormatLocal", "@");
  code->setProperty("Value", "00123");
  auto amount = cell(sheet, 2, 2);
  amount->setProperty("NumberFormatLocal", "#,##0.00_ ");
  // Color 255 sets only the low byte. The font reports it back as ColorIndex 3, the same index the
  // error cell below sets directly.
  amount->getProperty("Font").toObject()->setProperty("Color", 255);
  amount->setProperty("Value", -12.5);
  EXPECT_EQ(amount->getProperty("Font").toObject()->getProperty("ColorIndex").toInt(), 3);
  cell(sheet, 2, 3)->setProperty("Value", Variant::dateTime(45352));  // 2024-03-01
  auto failed = cell(sheet, 2, 4);
  failed->getProperty("Font").toObject()->setProperty("ColorIndex", 3);
  failed->setProperty("Value", "Error!");
  // A whole number written without a format reads back as a FreeXL integer cell, not as a double.
  cell(sheet, 3, 2)->setProperty("Value", 7);

  const std::string path = dir.file("BOMI21_20240301090507.xls");
  book->call("SaveAs", {path});
  EXPECT_TRUE(opened.empty()) << "an invisible application opens nothing";
  // Making the application visible after the save hands the saved path to the opener, exactly
  // once.
  app->setProperty("Visible", true);
  EXPECT_EQ(opened, std::vector<std::string>{path});
  app->call("Quit");

  // Expected cells in FreeXL's 0-based coordinates. (2, 0) is Cells(3, 1), which is never written,
  // so it must read as null.
  const struct {
    int row, col, type;
    std::string text;
    double number;
  } want[] = {
      {0, 0, FREEXL_CELL_SST_TEXT, "品号", 0},
      {0, 3, FREEXL_CELL_SST_TEXT, "备注", 0},
      {1, 0, FREEXL_CELL_SST_TEXT, "00123", 0},
      {1, 1, FREEXL_CELL_DOUBLE, "", -12.5},
      {1, 2, FREEXL_CELL_DATE, "2024-03-01", 0},
      {1, 3, FREEXL_CELL_SST_TEXT, "Error!", 0},
      {2, 1, FREEXL_CELL_INT, "", 7},
      {2, 0, FREEXL_CELL_NULL, "", 0},
  };
  for (const auto& w : want) {
    Read got = readCell(path, w.row, w.col);
    EXPECT_EQ(got.type, w.type) << w.row << "," << w.col;
    EXPECT_EQ(got.text, w.text) << w.row << "," << w.col;
    EXPECT_EQ(got.number, w.number) << w.row << "," << w.col;
  }
}

TEST_F(ExcelApplicationTest, VisibleBeforeSavingOpensTheSavedFile) {
  TempFolder dir;
  auto sheet = newSheet();
  app->setProperty("Visible", true);
  // While nothing is saved the opener is not called. It fires with the path at the save itself.
  EXPECT_TRUE(opened.empty()) << "nothing saved yet";
  cell(sheet, 1, 1)->setProperty("Value", 1);
  book->call("SaveAs", {dir.file("a.xls")});
  EXPECT_EQ(opened, std::vector<std::string>{dir.file("a.xls")});
}

// Each case runs on a new workbook and must throw a DispatchError whose message contains the given
// fragment; a case that returns normally is a failure. The lambdas receive the fixture, for access
// to `book`, and the new sheet.
TEST_F(ExcelApplicationTest, RefusalsNameTheProblem) {
  TempFolder dir;
  const struct {
    const char* what;
    std::function<void(ExcelApplicationTest&, const std::shared_ptr<Dispatch>&)> act;
    const char* message;
  } cases[] = {
      {"row past an .xls sheet", [](auto&, auto& s) { cell(s, 65537, 1)->setProperty("Value", 1); },
       "Row 65537 is beyond the 65536 rows of a .xls sheet"},
      {"a row above the written ones",
       [](auto&, auto& s) {
         // Rows go top to bottom, so row 4 after row 5 is refused.
         cell(s, 5, 1)->setProperty("Value", 1);
         cell(s, 4, 1)->setProperty("Value", 1);
       },
       "already written"},
      {"a cell outside the sheet", [](auto&, auto& s) { cell(s, 0, 1); }, "count from 1"},
      {"an array as a value",
       [](auto&, auto& s) { cell(s, 1, 1)->setProperty("Value", Variant::array(0, 1)); },
       "cannot hold a value"},
      {"an unknown member", [](auto&, auto& s) { s->call("PrintOut"); }, "not supported"},
      {"a bad sheet name", [](auto&, auto& s) { s->setProperty("Name", "a[1]"); },
       "contains one of"},
      {"saving an .xls book as .xlsx",
       [&](auto& t, auto&) { t.book->call("SaveAs", {dir.file("a.xlsx")}); },
       "cannot be saved as .xlsx"},
      {"saving where no file can be made",
       [&](auto& t, auto&) { t.book->call("SaveAs", {dir.file("no-folder/a.xls")}); },
       "Cannot write"},
  };
  for (const auto& c : cases) {
    auto sheet = newSheet();
    try {
      c.act(*this, sheet);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DispatchError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  // Neither refused save may leave a file behind, and neither may any other case.
  EXPECT_EQ(dir.entries(), 0u) << "no partial file";
}

TEST_F(ExcelApplicationTest, XlsxBookTakesRowsBeyondTheBinaryLimit) {
  TempFolder dir;
  // The save format is set before the workbook is created, so the new book is .xlsx and accepts
  // row 70000, past the 65536 rows an .xls sheet takes.
  app->setProperty("DefaultSaveFormat", xlOpenXMLWorkbook);
  auto sheet = newSheet();
  sheet->setProperty("Name", "大表");
  cell(sheet, 1, 1)->setProperty("Value", "序号");
  cell(sheet, 70000, 1)->setProperty("Value", 69999);
  book->call("SaveAs", {dir.file("big.xlsx"), xlOpenXMLWorkbook});
  EXPECT_TRUE(std::filesystem::exists(dir.file("big.xlsx")));
  // FullName reports the path the book was saved under.
  EXPECT_EQ(book->getProperty("FullName").toString(), dir.file("big.xlsx"));
}

}  // namespace
}  // namespace kv::excel
