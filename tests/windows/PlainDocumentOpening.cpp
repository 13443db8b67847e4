// The plain document window of the module over the demo data, against the
// application server created in process: the opening shows the heads with
// the counter and the server address, a user without the delete right sees
// delete disabled (EX_POWER can enable it, and the server still refuses the
// delete, which keeps the document), and a new document is added and
// deleted again through the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QToolButton>

#include "DemoLogin.h"
#include "DemoServer.h"
#include "HostOpening.h"
#include "QuorinModule.h"
#include "WidgetTestSupport.h"
#include "platform/qt/DataSetTableModel.h"
#include "platform/qt/DialogService.h"
#include "widgets/FDBGrid.h"
#include "windows/PlainDocumentForm.h"

using namespace kv;

namespace {

class PlainDocumentOpening : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    server_ = std::make_unique<test::DemoServer>("plain-open");
  }
  static void TearDownTestSuite() { server_.reset(); }
  void TearDown() override { window.reset(); }

  void open(const std::string& user, const std::string& company = "KVN01") {
    host = test::logIn(user, company);
    window = std::make_unique<TfrmPlainDocument>(nullptr, &test::newQuorinModule);
    test::openAsHost(*window, host, user, company);
    window->show();
    QApplication::processEvents();
  }
  ClientDataSet& main() { return window->Dm()->cdsMain; }
  std::vector<std::string> shownCodes() const {
    std::vector<std::string> out;
    for (auto& s : dialogs->shown()) out.push_back(s.text);
    return out;
  }

  static inline std::unique_ptr<test::DemoServer> server_;
  std::shared_ptr<HostAutomation> host;
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
  std::unique_ptr<TfrmPlainDocument> window;
};

TEST_F(PlainDocumentOpening, ShowsTheHeadsWithCounterAndServer) {
  open("ZHANGSAN");
  EXPECT_TRUE(dialogs->shown().empty()) << dialogs->last().text;
  ASSERT_TRUE(main().active());
  EXPECT_GT(window->gdHead->gridModel().rowCount(), 0);
  EXPECT_EQ(window->gdHead->gridModel().columnOf("qryBody"), -1);  // head fields only
  EXPECT_EQ(window->gdHead->gridModel().columnOf("CREATOR"), -1);  // audit fields hidden
  EXPECT_EQ(window->StatusPanel(0), "浏览");
  EXPECT_TRUE(window->StatusPanel(3).startsWith("1/")) << window->StatusPanel(3).toStdString();
  EXPECT_EQ(window->StatusPanel(4), "127.0.0.1 - 211");
  EXPECT_TRUE(window->miDelete->isEnabled());
  EXPECT_TRUE(window->miAdd->isEnabled());
}

TEST_F(PlainDocumentOpening, DeleteRightIsEnforcedHereAndOnTheServer) {
  open("LISI");  // group G02: edit, no delete
  ASSERT_TRUE(main().active());
  EXPECT_TRUE(window->miEdit->isEnabled());
  EXPECT_FALSE(window->miDelete->isEnabled());
  EXPECT_FALSE(window->btnDelete->isEnabled());

  // A control override may enable the button; the server still refuses.
  window->ExPower = "btnDelete=Y";
  window->UpdateActions();
  ASSERT_TRUE(window->btnDelete->isEnabled());
  const std::string key = main().fieldByName("CC001").asString();
  const std::string group = main().fieldByName("CC002").asString();
  const int rows = main().recordCount();
  dialogs->setDefaultAnswer(mrOk);
  window->btnDelete->click();
  ASSERT_GE(dialogs->shown().size(), 2u);
  EXPECT_EQ(dialogs->shown().front().buttons, unsigned(dbOK | dbCancel));      // C 000001
  EXPECT_EQ(dialogs->last().kind, DialogKind::Error) << dialogs->last().text;  // E 000007
  EXPECT_EQ(main().recordCount(), rows);
  EXPECT_EQ(main().changeCount(), 0);
  EXPECT_TRUE(main().locate("CC001;CC002", Variant::arrayOf({Variant(key), Variant(group)})));
  EXPECT_EQ(window->Mode(), WindowMode::Browse);
}

TEST_F(PlainDocumentOpening, AddsAndDeletesADocument) {
  open("ZHANGSAN");
  const std::string parent = main().fieldByName("CC001").asString();
  ASSERT_TRUE(window->DoAdd());
  EXPECT_EQ(window->StatusPanel(0), "新增");
  EXPECT_FALSE(window->DoSave());  // the key is empty
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->last().kind, DialogKind::Error);
  dialogs->clear();
  main().fieldByName("CC001").setText(parent);
  main().fieldByName("CC002").setText("Z9");
  main().fieldByName("CC003").setText("窗口测试");
  ASSERT_TRUE(window->DoSave()) << (dialogs->shown().empty() ? "" : dialogs->last().text);
  EXPECT_EQ(window->Mode(), WindowMode::Browse);

  dialogs->setDefaultAnswer(mrOk);
  ASSERT_TRUE(window->DoDelete(true)) << (dialogs->shown().empty() ? "" : dialogs->last().text);
  window->SetCondition(main(), "BOMMC.CC002='Z9'", "");
  EXPECT_TRUE(main().isEmpty());
}

}  // namespace

// The screen settings of KVN02 mark the remark (edCC003) required.
TEST_F(PlainDocumentOpening, ScreenSettingsMakeAFieldRequired) {
  open("WANGWU", "KVN02");
  ASSERT_TRUE(main().active()) << (dialogs->shown().empty() ? "" : dialogs->last().text);
  EXPECT_NE(window->RequiredFields().find("CC003"), std::string::npos) << window->RequiredFields();
  ASSERT_TRUE(window->DoAdd());
  main().fieldByName("CC001").setAsString("P000001");
  main().fieldByName("CC002").setAsString("Z8");
  dialogs->clear();
  EXPECT_FALSE(window->CheckRequired(main()));
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_NE(dialogs->last().text.find(main().fieldByName("CC003").displayLabel()),
            std::string::npos)
      << dialogs->last().text;
  main().fieldByName("CC003").setAsString("有说明");
  EXPECT_TRUE(window->CheckRequired(main()));
  window->DoCancel(false);
}
