// The export commands of a document window on the demo data (server created
// in process): every queried row is fetched first with progress, the files
// are read back by FreeXL and python3-xlrd, LibreOffice converts them,
// and a stop or a user ID that would leave the data folder saves nothing.
#include <freexl.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "componentgroup/QuorinCD.h"
#include "dialogs/DocumentExport.h"
#include "dialogs/ShowStatus.h"
#include "platform/qt/DialogService.h"
#include "platform/xls/ExcelApplication.h"
#include "tests/data/DataTestSupport.h"
#include "tests/dialogs/InProcessServer.h"

namespace kv {
namespace {

std::string run(const std::string& command) {
  std::array<char, 4096> buf{};
  std::string out;
  // pclose closes the popen stream as its deleter. A failed start returns empty output; otherwise
  // all standard output is gathered in reads of up to 4096 bytes.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return out;
  while (fgets(buf.data(), buf.size(), p.get())) out += buf.data();
  return out;
}

// The first python3 that has xlrd: one of the user's own, earlier on PATH,
// may lack it.
const std::string& xlrdPython() {
  // The interpreter is looked up once and cached; the result is empty when neither candidate can
  // import xlrd.
  static const std::string found = [] {
    for (const char* py : {"python3", "/usr/bin/python3"})
      if (std::system((std::string(py) + " -c 'import xlrd' >/dev/null 2>&1").c_str()) == 0)
        return std::string(py);
    return std::string();
  }();
  return found;
}

// Sheet name, size, titles, and per column of the first data row its cell
// type and number format, as python3-xlrd reads them.
std::string xlrdSummary(const std::string& path) {
  // formatting_info is needed for xf_list and format_map. The output is "name rows cols", then the
  // titles joined by '|', then one "type format" line per column of row 1.
  const char* script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "s = b.sheet_by_index(0)\n"
      "print(s.name, s.nrows, s.ncols)\n"
      "print('|'.join(str(v) for v in s.row_values(0)))\n"
      "for c in range(s.ncols):\n"
      "  x = b.xf_list[s.cell_xf_index(1, c)]\n"
      "  print(s.cell_type(1, c), b.format_map[x.format_key].format_str)\n";
  // Without xlrd the summary is a readable reason, so the checks fail showing it instead of
  // parsing nothing.
  if (xlrdPython().empty()) return "no python3 with xlrd (python3-xlrd) found";
  return run(xlrdPython() + " -c \"" + std::string(script) + "\" '" + path + "' 2>&1");
}

class DocumentExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A no-op opener keeps saved files from being opened outside the test.
    excel::setDocumentOpener([](const std::string&) {});
    service = std::make_shared<ScriptedDialogService>();
    service->setDefaultAnswer(mrNo);  // do not open the saved file
    scoped = std::make_unique<ScopedDialogService>(service);
    dm.SetBroker(&hosted.broker);
    dm.ApplyWindowSettings();
    ASSERT_TRUE(dm.ConnectServer());
    exporter = std::make_unique<TDocumentExport>(&window, dm);
    exporter->SettingsFolder = folder.path.string();
    // The hook keeps the status dialog for inspection and cancels it at once when stopAtOnce is
    // set.
    exporter->OnStatus = [this](TfrmShowStatus& s) {
      status = &s;
      if (stopAtOnce) s.findChild<QPushButton*>("btnCancel")->click();
    };
  }
  // Restoring the opener keeps the no-op from outliving the fixture.
  void TearDown() override { excel::setDocumentOpener(nullptr); }

  test::ClientFolder folder;
  test::HostedBroker hosted;
  std::shared_ptr<ScriptedDialogService> service;
  std::unique_ptr<ScopedDialogService> scoped;
  QWidget window;
  test::FakeWindow fake;
  // Members are built in declaration order, so fake exists before dm takes its address.
  TdmQuorin dm{&fake};
  std::unique_ptr<TDocumentExport> exporter;
  TfrmShowStatus* status = nullptr;
  bool stopAtOnce = false;
};

TEST_F(DocumentExportTest, TheQueriedDocumentsAreExportedWithEveryRow) {
  dm.OpenMain("BOMMC.CC001 <= 'P000100'");
  const int firstPacket = dm.cdsMain.recordCount();
  // The query must span more than one packet, or the later row-count check could pass without any
  // further fetching.
  ASSERT_FALSE(dm.cdsMain.allFetched()) << "the query fits one packet: " << firstPacket;

  ASSERT_EQ(exporter->Table2Excel(true), TExportResult::Done);
  const std::string path = exporter->LastPath();
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  // The file lands under c_data in the default hosted user's folder, with the program code as its
  // name prefix.
  EXPECT_NE(path.find("/c_data/ZHANGSAN/BOMI21_"), std::string::npos) << path;
  // The window must be enabled again once the export returns.
  EXPECT_TRUE(window.isEnabled());
  const int rows = dm.cdsMain.recordCount();
  EXPECT_GT(rows, firstPacket);

  const auto visible = TSpreadsheetExport::VisibleFields(dm.cdsMain);

  // FreeXL: every row, the titles and the sheet's name.
  const void* h = nullptr;
  ASSERT_EQ(freexl_open(path.c_str(), &h), FREEXL_OK);
  ASSERT_EQ(freexl_select_active_worksheet(h, 0), FREEXL_OK);
  unsigned sheetRows = 0;
  unsigned short cols = 0;
  freexl_worksheet_dimensions(h, &sheetRows, &cols);
  // One title row plus one row per record.
  EXPECT_EQ(sheetRows, static_cast<unsigned>(rows + 1));
  ASSERT_EQ(cols, visible.size());
  for (unsigned short c = 0; c < cols; ++c) {
    FreeXL_CellValue v;
    ASSERT_EQ(freexl_get_cell_value(h, 0, c, &v), FREEXL_OK);
    // The titles are the display labels of the visible fields, in order.
    EXPECT_EQ(std::string(v.value.text_value), visible[c]->displayLabel());
  }
  const char* sheet = nullptr;
  freexl_get_worksheet_name(h, 0, &sheet);
  EXPECT_STREQ(sheet, "BOMI21");
  freexl_close(h);

  // python3-xlrd: every row, the titles, and text cells for the keys.
  const std::string summary = xlrdSummary(path);
  std::istringstream in(summary);
  std::string name;
  int nrows = 0, ncols = 0;
  in >> name >> nrows >> ncols;
  EXPECT_EQ(name, "BOMI21") << summary;
  EXPECT_EQ(nrows, rows + 1) << summary;
  EXPECT_EQ(ncols, static_cast<int>(visible.size())) << summary;
  std::string titles;
  // The first getline finishes the line read by >>, and the second reads the titles.
  std::getline(in, titles);
  std::getline(in, titles);
  EXPECT_NE(titles.find(visible[0]->displayLabel()), std::string::npos) << summary;
  int type = 0;
  std::string format;
  in >> type >> format;
  // xlrd's type 1 is text, and "@" is the text number format, applied here to the first key
  // column.
  EXPECT_EQ(type, 1) << summary;  // text
  EXPECT_EQ(format, "@") << summary;
}

TEST_F(DocumentExportTest, TheLinesOfEveryDocumentFollowTheirHeadKeys) {
  dm.OpenMain("BOMMC.CC001 <= 'P000030'");
  ASSERT_EQ(exporter->BodyToExcel(true), TExportResult::Done);
  int lines = 0;
  // Each step through cdsMain moves cdsBody1 to that head's lines.
  for (dm.cdsMain.first(); !dm.cdsMain.eof(); dm.cdsMain.next()) lines += dm.cdsBody1.recordCount();
  ASSERT_GT(lines, 40);
  const auto body = TSpreadsheetExport::VisibleFields(dm.cdsBody1);
  const std::string summary = xlrdSummary(exporter->LastPath());
  std::istringstream in(summary);
  std::string name, titles;
  int nrows = 0, ncols = 0;
  in >> name >> nrows >> ncols;
  std::getline(in, titles);
  std::getline(in, titles);
  EXPECT_EQ(nrows, lines + 1) << summary;
  EXPECT_EQ(ncols, static_cast<int>(body.size()) + 2) << summary;  // CC001, CC002 first
  EXPECT_EQ(titles.rfind(dm.cdsMain.fieldByName("CC001").displayLabel() + "|" +
                             dm.cdsMain.fieldByName("CC002").displayLabel() + "|",
                         0),
            0u)
      << summary;
  // The quantity is a number with its format.
  const int qty =
      2 + static_cast<int>(std::find(body.begin(), body.end(), &dm.cdsBody1.fieldByName("CD004")) -
                           body.begin());
  // The loop reads the per-column lines of row 1, skipping blank ones, up to the quantity column.
  // xlrd's type 2 is a number, and the format must show decimals.
  std::string line;
  for (int c = 0; c <= qty && std::getline(in, line);) {
    if (line.empty()) continue;
    if (c++ == qty) {
      EXPECT_EQ(line.rfind("2 ", 0), 0u) << line;  // number
      EXPECT_NE(line.find("0.0"), std::string::npos) << line;
    }
  }
}

TEST_F(DocumentExportTest, LibreOfficeConvertsTheExport) {
  // The test is skipped where soffice is not on PATH.
  if (run("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  dm.OpenMain("BOMMC.CC001 <= 'P000003'");
  ASSERT_EQ(exporter->Table2Excel(false), TExportResult::Done);
  const auto out = folder.path / "converted";
  // HOME points into the temporary folder so LibreOffice keeps its profile there, and timeout
  // stops a stuck conversion after 50 seconds.
  const std::string log = run("HOME='" + folder.path.string() +
                              "' timeout 50 soffice --headless --convert-to csv --outdir '" +
                              out.string() + "' '" + exporter->LastPath() + "' 2>&1");
  // LibreOffice names the CSV after the source file's stem.
  const auto csv = out / (std::filesystem::path(exporter->LastPath()).stem().string() + ".csv");
  ASSERT_TRUE(std::filesystem::exists(csv)) << log;
  std::ifstream in(csv);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("P000001"), std::string::npos) << text.str().substr(0, 300);
}

TEST_F(DocumentExportTest, AStoppedExportSavesNothingAndLeavesTheWindowUsable) {
  dm.OpenMain("BOMMC.CC001 <= 'P000030'");
  // The status hook clicks cancel as soon as the dialog appears.
  stopAtOnce = true;
  EXPECT_EQ(exporter->Table2Excel(true), TExportResult::Cancelled);
  EXPECT_EQ(exporter->LastPath(), "");
  EXPECT_TRUE(window.isEnabled());
  // A cancelled export leaves no user folder behind.
  EXPECT_FALSE(std::filesystem::exists(folder.path / "c_data" / "ZHANGSAN"));
}

TEST_F(DocumentExportTest, AUserIdOrProgramCodeNeverLeavesTheDataFolder) {
  dm.OpenMain("BOMMC.CC001 <= 'P000003'");
  struct Case {
    std::string user, program;
  } cases[] = {{"../../etc", "BOMI21"}, {"ZHANGSAN", "../../BOMI21"}, {"ZHANGSAN", ".."}};
  // Each case puts ".." into the user ID or the program code. The export must fail, save nothing,
  // and name the offending value in its message.
  for (const Case& c : cases) {
    hosted.broker.UserID = c.user;
    hosted.broker.ProgramCode = c.program;
    EXPECT_EQ(exporter->Table2Excel(true), TExportResult::Failed) << c.user << c.program;
    EXPECT_EQ(exporter->LastPath(), "");
    ASSERT_FALSE(service->shown().empty());
    EXPECT_NE(service->last().text.find(c.user == "ZHANGSAN" ? c.program : c.user),
              std::string::npos);
  }
  // No case may create the user's folder either.
  EXPECT_FALSE(std::filesystem::exists(folder.path / "c_data" / "ZHANGSAN"));
}

TEST(ShowStatus, TheGaugeFollowsTheStepsAndRunsBusyWhileTheLengthIsUnknown) {
  TfrmShowStatus s;
  // A maximum of 0 puts the gauge in busy mode.
  s.ShowStatus("正在读取全部查询结果", 0, 0);
  EXPECT_TRUE(s.isVisible());
  EXPECT_EQ(s.Gauge()->maximum(), 0);  // busy
  s.Step();
  s.ShowStatus("查询结果转 Excel 文件进度", 0, 3);
  EXPECT_EQ(s.windowTitle(), QStringLiteral("查询结果转 Excel 文件进度"));
  EXPECT_EQ(s.Label()->text(), s.windowTitle());
  // Five steps over a maximum of 3 stop at 3.
  for (int i = 0; i < 5; ++i) s.Step();
  EXPECT_EQ(s.Gauge()->value(), 3);  // never beyond its maximum
  EXPECT_FALSE(s.Cancelled());
  // Cancel only raises a flag; CloseStatus is what hides the dialog.
  s.findChild<QPushButton*>("btnCancel")->click();
  EXPECT_TRUE(s.Cancelled());
  s.CloseStatus();
  EXPECT_FALSE(s.isVisible());
}

}  // namespace
}  // namespace kv
