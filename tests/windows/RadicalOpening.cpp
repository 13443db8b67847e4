// The root window's opening against the application server created in
// process: a demo user logs in through the host's session, the window takes
// the rights, date settings and caption of the log-in; refused log-ins and
// a short parameter array grant nothing; F1 asks the host for help; the
// pick-list exchange captures and replays look-up requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "DemoLogin.h"
#include "DemoServer.h"
#include "WidgetTestSupport.h"
#include "platform/qt/DialogService.h"
#include "widgets/LabelledEdits.h"
#include "windows/RadicalForm.h"

using namespace kv;

namespace {

class RadicalOpening : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);  // the users' locale gives the code pages
    server_ = std::make_unique<test::DemoServer>("radical-open");
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The host logged in as `hostUser`; the window opened for `user`.
  std::unique_ptr<TfrmRadical> open(const std::string& user, Variant params = {},
                                    const std::string& hostUser = "ZHANGSAN",
                                    const std::string& company = "KVN01") {
    host = test::logIn(hostUser, company);
    host->HelpRequested = [this](const std::string& book, const std::string& context) {
      help.push_back(book + "|" + context);
    };
    auto w = std::make_unique<TfrmRadical>();
    w->SetModuleFilePath("/opt/keelson/BOMI21C.so");
    w->Brokers().HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    if (params.isEmpty()) params = Variant::arrayOf({user, company, "DEMO", 0, Variant()});
    lastError.clear();
    try {
      w->OpenWithHostParams(params);
    } catch (const std::exception& e) {
      lastError = e.what();
    }
    return w;
  }

  static inline std::unique_ptr<test::DemoServer> server_;
  std::shared_ptr<HostAutomation> host;
  std::vector<std::string> help;
  std::string lastError;
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope{dialogs};
};

bool grantsAnyAction(const RightsSet& r) {
  for (int i = 30; i < 64; ++i)
    if (r.test(i)) return true;
  return false;
}

TEST_F(RadicalOpening, DemoUserLogsInWithRightsDatesAndCaption) {
  auto w = open("ZHANGSAN");
  ASSERT_EQ(lastError, "");
  EXPECT_EQ(w->UICodePage(), "936");
  EXPECT_EQ(w->windowTitle().toStdString(), "元件群组维护作业[华东精密机械有限公司]");
  EXPECT_EQ(w->Rights, decodePowerData("Y,Y,N,YYYYYYYYYYYY,YYYYYYY,YYYYYYY"));
  EXPECT_EQ(w->Brokers().UserGroup, "G01");
  EXPECT_EQ(w->DateMode, 1);
  EXPECT_EQ(w->DateSeparator, "/");
  EXPECT_EQ(w->DataModule().DateSeparator, "/");
  EXPECT_EQ(w->DBAccount, "DEMO");
  // Flags 1/2/4/8 follow elements 32 to 35 (all four "Y" or "R" forms here).
  EXPECT_EQ(w->RightsFlags(), (w->Rights.test(32) ? 1u : 0u) | (w->Rights.test(33) ? 2u : 0u) |
                                  (w->Rights.test(34) ? 4u : 0u) | (w->Rights.test(35) ? 8u : 0u));
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(dialogs->shown().empty()) << dialogs->last().text;
}

TEST_F(RadicalOpening, AGroupWithFewerRightsGetsFewer) {
  auto w = open("LISI");
  ASSERT_EQ(lastError, "");
  EXPECT_EQ(w->Rights, decodePowerData("Y,Y,N,YYNYYYNNYNNN,YYNNNYN,YNNNNYN"));
  EXPECT_FALSE(w->Rights.test(39));  // item 3, character 3 is "N"
}

// A refused or failed log-in never leaves the creation-time rights (which
// would grant every action) behind.
TEST_F(RadicalOpening, RefusedLogInGrantsNothing) {
  auto w = open("WANGWU");  // not a user of KVN01
  EXPECT_NE(lastError, "");
  EXPECT_EQ(w->Rights, emptyPowerDataRights());
  EXPECT_FALSE(grantsAnyAction(w->Rights));
}

TEST_F(RadicalOpening, EmptyPowerDataSaysSoAndGrantsNothing) {
  auto w = open("ZHAOLIU");
  if (!lastError.empty()) {
    // The server may refuse a user without rights outright: still nothing.
    EXPECT_FALSE(grantsAnyAction(w->Rights));
    return;
  }
  EXPECT_EQ(w->Rights, emptyPowerDataRights());
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().front().kind, DialogKind::Error);
}

TEST_F(RadicalOpening, FourHostParametersCloseTheWindow) {
  auto w = open("ZHANGSAN", Variant::arrayOf({"ZHANGSAN", "KVN01", "DEMO", 0}));
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().front().kind, DialogKind::Error);
  EXPECT_NE(dialogs->shown().front().text.find("参数不完整"), std::string::npos)
      << dialogs->shown().front().text;
  w->show();
  bool closed = false;
  w->OnClose = [&](QObject*, CloseAction&) { closed = true; };
  QApplication::processEvents();
  EXPECT_TRUE(closed);
}

TEST_F(RadicalOpening, F1AsksTheHostForTheProgramsHelp) {
  auto w = open("ZHANGSAN");
  ASSERT_EQ(lastError, "");
  auto* edit = new QLineEdit(w.get());
  test::showActive(*w);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_F1);
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0], "BOM|11210000");
  edit->setWhatsThis("1121C001");  // a control with its own help text
  QTest::keyClick(edit, Qt::Key_F1);
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[1], "BOM|1121C001");
}

// The second demo company's screen settings reach the window's controls
// when it is first shown; the first company has none.
TEST_F(RadicalOpening, CompanyScreenSettingsApplyAtTheFirstShow) {
  auto w = open("WANGWU", {}, "WANGWU", "KVN02");
  ASSERT_EQ(lastError, "");
  auto* edCC003 = new TKvDBEdit(w.get());
  edCC003->setObjectName("edCC003");
  edCC003->setCaption("备注");
  auto* edCC001C4 = new TKvDBEdit(w.get());
  edCC001C4->setObjectName("edCC001C4");
  w->show();
  EXPECT_EQ(edCC003->caption().toStdString(), "群组说明");
  EXPECT_TRUE(edCC001C4->isHidden());
  EXPECT_EQ(w->FormatDocument().RequiredComponents(), std::vector<std::string>{"edCC003"});
  EXPECT_EQ(w->FormatDocument().GetFieldValue("gdBody1", "CD004", "DisplayLabel"), "单位用量");

  auto first = open("ZHANGSAN");
  EXPECT_TRUE(first->FormatDocument().Components().empty());
}

// A look-up window of another program opens the look-up on this window's
// behalf: the request is captured, not sent, and the chosen rows come back
// through the F2 handler.
class LookUpForm : public TfrmRadical {
 public:
  Variant received;
  void DoF2(int& key, QWidget* control) override {
    TfrmRadical::DoF2(key, control);
    Variant rows = Brokers().GetLookupData("INVMB", "1", Variant::arrayOf({"A"}));
    if (CaptureMode() == 2) received = rows;
  }
};

TEST_F(RadicalOpening, PickListExchangeCapturesAndReplays) {
  LookUpForm w;
  w.SetModuleFilePath("/opt/keelson/BOMI21C.so");
  w.Rights = decodePowerData("x,Y,n,NYYYYYRYY,YYYYYYY,NNNNNNN");
  TInteraParam p;
  w.GetBaseClassParam(nullptr, p);
  EXPECT_EQ(w.InteractionState(), 0);
  ASSERT_TRUE(p.OpenParam.isArray());
  EXPECT_EQ(p.OpenParam[0].toString(), "INVMB");
  EXPECT_TRUE(p.RightA);  // element 34
  EXPECT_TRUE(p.RightB);  // element 33
  p.ReturnValue = Variant::arrayOf({Variant::arrayOf({"A001", "螺丝"})});
  w.SetReturn(nullptr, p);
  EXPECT_EQ(w.InteractionState(), 0);
  ASSERT_TRUE(w.received.isArray());
  EXPECT_EQ(w.received[0][1].toString(), "螺丝");
}

}  // namespace
