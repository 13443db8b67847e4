// The module's document window with the user's options, colour conditions
// and export, over the demo data of the server created in process: the
// demo colour conditions paint the head grid, switching colour management
// off in the options lasts into the next window, and the queried documents
// are exported from the window's menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <filesystem>

#include "DemoLogin.h"
#include "DemoServer.h"
#include "HostOpening.h"
#include "QuorinModule.h"
#include "dialogs/UserSettings.h"
#include "platform/qt/DialogService.h"
#include "platform/xls/ExcelApplication.h"
#include "query/ColorManager.h"
#include "widgets/FDBGrid.h"
#include "windows/PlainDocumentForm.h"

using namespace kv;

namespace {

// Each test gets a fresh scripted dialog service whose unscripted dialogs answer mrNo. Opening an
// exported document is replaced by a lambda that ignores the path, so an export only writes its
// file. The demo server is shared by the whole suite.
class PlainDocumentOptions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The locale is set before the server is constructed, so the server created next runs under
    // the Chinese UTF-8 locale.
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    server_ = std::make_unique<test::DemoServer>("plain-opts");
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    dialogs = std::make_shared<ScriptedDialogService>();
    dialogs->setDefaultAnswer(mrNo);
    // Kept as a member so the scripted service stays in scope for the whole test, outliving the
    // window's dialogs.
    scoped = std::make_unique<ScopedDialogService>(dialogs);
    excel::setDocumentOpener([](const std::string&) {});
  }
  void TearDown() override {
    // The window is destroyed while the no-op opener is still installed; only then is the opener
    // cleared.
    window.reset();
    excel::setDocumentOpener(nullptr);
  }

  // Each call drops the previous window first, then logs the host in and builds, opens and shows a
  // new window. Events are processed so that work done at the first show has happened before the
  // test asserts. Calling it again is how a test checks what lasts into the next window.
  void open(const std::string& user = "ZHANGSAN") {
    window.reset();
    host = test::logIn(user);
    window = std::make_unique<TfrmPlainDocument>(nullptr, &test::newQuorinModule);
    test::openAsHost(*window, host, user);
    window->show();
    QApplication::processEvents();
  }
  // Starts from white on black and lets the head grid overwrite the colours of column 0 at the
  // given row, so a row the grid leaves unpainted reads as white.
  QColor background(int row) {
    DBGrid::CellState cell;
    cell.row = row;
    cell.column = 0;
    cell.field = window->gdHead->fieldOfColumn(0);
    QColor bg(Qt::white), fg(Qt::black);
    QFont f;
    window->gdHead->cellColors(cell, bg, fg, f);
    return bg;
  }

  static inline std::unique_ptr<test::DemoServer> server_;
  std::shared_ptr<ScriptedDialogService> dialogs;
  std::unique_ptr<ScopedDialogService> scoped;
  std::shared_ptr<HostAutomation> host;
  std::unique_ptr<TfrmPlainDocument> window;
};

TEST_F(PlainDocumentOptions, DemoColoursPaintTheHeadsAndSwitchingThemOffLasts) {
  open();
  // The setting is switched on and the window reopened, so the new window reads colour management
  // from the saved options.
  TUserSettings(window->Brokers()).SetColorManage(true);
  open();
  ASSERT_TRUE(window->Colours());
  ASSERT_TRUE(window->ColourManaged());
  EXPECT_TRUE(window->Colours()->FilterAction()->isVisible());
  window->ApplyQueryCondition("BOMMC.CC001 <= 'P000040'", "");
  ClientDataSet& heads = window->Dm()->cdsMain;
  // Every row is fetched so the loop walks all heads, and the row counter matches the grid row
  // being checked.
  heads.fetchAll();
  int stopped = 0, row = 0;
  for (heads.first(); !heads.eof(); heads.next(), ++row)
    if (heads.fieldByName("CC003").asString().find("停用") != std::string::npos) {
      EXPECT_EQ(background(row), QColor(192, 192, 192)) << row;
      ++stopped;
    }
  // Guards against a vacuous pass: the demo heads under P000040 must include at least one whose
  // CC003 contains 停用.
  EXPECT_GT(stopped, 0);

  // Off in the options: the filter goes, and the next window opens without.
  dialogs->pushModal([](QDialog& d) {
    // The options dialog is driven inside its modal run: colour management is unticked and OK
    // pressed, and the dialog's own result is handed back.
    d.findChild<QCheckBox*>("chkColorManage")->setChecked(false);
    d.findChild<QPushButton*>("btnOK")->click();
    return d.result();
  });
  ASSERT_TRUE(window->DoOptions());
  EXPECT_FALSE(window->ColourManaged());
  EXPECT_FALSE(window->Colours()->FilterAction()->isVisible());
  // A third window reads the value saved through the options dialog, not the one set in code
  // above.
  open();
  EXPECT_FALSE(window->ColourManaged());
}

TEST_F(PlainDocumentOptions, TheQueriedDocumentsGoToASpreadsheetFromTheMenu) {
  open();
  window->ApplyQueryCondition("BOMMC.CC001 <= 'P000060'", "");
  // Actions are refreshed after the query, so the menu item's enabled state reflects the loaded
  // documents.
  window->UpdateActions();
  ASSERT_TRUE(window->miTable2Excel->isEnabled());
  ASSERT_TRUE(window->DoTable2Excel(true));
  // The exported spreadsheet is expected in the user's folder under c_data inside the server's
  // folder.
  const auto files = server_->folder / "c_data" / "ZHANGSAN";
  ASSERT_TRUE(std::filesystem::exists(files));
  int xls = 0;
  for (auto& e : std::filesystem::directory_iterator(files))
    xls += e.path().extension() == ".xls" && e.path().filename().string().rfind("BOMI21_", 0) == 0;
  EXPECT_EQ(xls, 1);
  // After the export, every head row has been fetched and the window is enabled again.
  EXPECT_TRUE(window->Dm()->cdsMain.allFetched());
  EXPECT_TRUE(window->isEnabled());
}

}  // namespace
