// The query command of the module's document window, opened against the
// server created in process: F6 runs the query window and narrows the head
// rows; the query button's menu lists the user's schemes and reruns one
// without the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "DemoLogin.h"
#include "DemoServer.h"
#include "HostOpening.h"
#include "QuorinModule.h"
#include "platform/qt/DialogService.h"
#include "query/QBEForm.h"
#include "query/QuerySchemes.h"
#include "query/SchemeText.h"
#include "windows/PlainDocumentForm.h"

using namespace kv;

namespace {

// One demo server is shared by the whole suite. Each test logs in afresh and opens a new document
// window on the module.
class QueryCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::DemoServer>("query-command"); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    host = test::logIn("ZHANGSAN");
    window = std::make_unique<TfrmPlainDocument>(nullptr, &test::newQuorinModule);
    test::openAsHost(*window, host, "ZHANGSAN");
  }
  void TearDown() override { window.reset(); }
  TdmQuorin& dm() { return static_cast<TdmQuorin&>(window->DataModule()); }
  TQBEForm& form() { return *window->findChild<TQBEForm*>("QBEForm"); }
  // Reads further packets until all are fetched or one brings no rows, then collects CC001 of
  // every head row.
  std::vector<std::string> parents() {
    std::vector<std::string> out;
    auto& ds = dm().cdsMain;
    while (!ds.allFetched() && ds.getNextPacket() > 0) {
    }
    for (ds.first(); !ds.eof(); ds.next()) out.push_back(ds.fieldByName("CC001").asString());
    return out;
  }

  static inline std::unique_ptr<test::DemoServer> server_;
  std::shared_ptr<HostAutomation> host;
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  std::unique_ptr<TfrmPlainDocument> window;
};

// DoQuery builds the form and runs it. The scripted handler fills a row and presses OK, and the
// head is reopened with only that parent.
TEST_F(QueryCommand, F6NarrowsTheDocumentsAndTheMenuRerunsASchemeWithoutTheWindow) {
  ASSERT_TRUE(dm().cdsMain.active());
  // The query window is built by the first query, not by the opening.
  EXPECT_EQ(window->findChild<TQBEForm*>("QBEForm"), nullptr);
  const std::string parent = dm().cdsMain.fieldByName("CC001").displayLabel();
  dialogs->pushModal([&](QDialog& d) {
    form().SetGridRow(0, {parent, "等于", "P000002", "AND"});
    form().BBOK()->click();
    return d.result();
  });
  ASSERT_TRUE(window->DoQuery());
  auto got = parents();
  ASSERT_FALSE(got.empty());
  for (const auto& p : got) EXPECT_EQ(p, "P000002");

  // The scheme is stored behind the window's back. RefreshSchemes reloads the form's list, and
  // calling OnSchemesChanged rebuilds the query button's menu from it.
  QuerySchemeContent c;
  c.rowLimit = "500";
  c.rows = {{parent, "等于", "P000003", "AND"}};
  TQuerySchemes schemes(dm(), window->Brokers());
  ASSERT_EQ(schemes.Save("P3", EncodeScheme(c), 0, false), "");
  dialogs->clear();
  form().RefreshSchemes();
  form().OnSchemesChanged();
  auto* menu = window->btnQuery->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions()[0]->trigger();
  got = parents();
  ASSERT_FALSE(got.empty());
  for (const auto& p : got) EXPECT_EQ(p, "P000003");
  for (const auto& s : dialogs->shown()) EXPECT_FALSE(s.modal) << s.dialogName;
  // The server outlives this test, so the stored scheme is removed here.
  EXPECT_EQ(schemes.Delete("P3"), "");
}

}  // namespace
