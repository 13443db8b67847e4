// The component-group look-ups and head controls on a thin window that
// holds only what they need: the data module connected to the demo server,
// the head controls, the line grid, and F2/F3 wired as the window wires
// them. Keys and dialogs are real; the host's dialogs are answered by script.
#include <QCalendarWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include "QuorinTestSupport.h"
#include "componentgroup/QuorinCD.h"
#include "componentgroup/QuorinLayout.h"
#include "componentgroup/QuorinLookups.h"
#include "host/dialogs/DatePickerDialog.h"
#include "host/dialogs/LookupDialog.h"
#include "host/dialogs/LookupRows.h"
#include "host/dialogs/PhraseDialog.h"
#include "platform/qt/DataAware.h"
#include "widgets/FDBGrid.h"
#include "widgets/LabelledEdits.h"
#include "windows/FieldPicks.h"
#include "windows/RadicalForm.h"

using namespace kv;
using namespace kv::test;

namespace {

// ThinWindow is a TfrmRadical that holds only the data module, the head controls, a body grid and
// the F2/F3 routing. Its members are built in declaration order: mode, dm, picks, then lookups,
// which takes dm and picks and so must stay declared after them.
class ThinWindow : public TfrmRadical {
 public:
  // The controls and grids are built first. Then the host is set on the brokers and the window is
  // opened with the host parameters (user, company, "DEMO", 0, empty). Only after that does the
  // data module get the broker, apply the window settings and connect to the server.
  explicit ThinWindow(std::shared_ptr<HostAutomation> host)
      : dm(this), picks(Brokers()), lookups(dm, picks) {
    resize(900, 520);
    auto* layout = new QVBoxLayout(this);
    page = new QWidget(this);
    page->setFixedHeight(kQuorinHeadHeight);
    layout->addWidget(page);
    controls = BuildQuorinHeadControls(*page, dm.dsMain);
    // gdHead is bound to the head data source but never shown. It exists because
    // InstallQuorinGridEditors takes a head grid as well as the body grid.
    gdHead = new TFDBGrid(this);
    gdHead->setDataSource(&dm.dsMain);
    gdHead->hide();
    gdBody1 = new TFDBGrid(this);
    gdBody1->setDataSource(&dm.dsBody1);
    layout->addWidget(gdBody1, 1);
    // When an installed cell editor calls back, the window's own DoF2 runs with that editor as the
    // control. Cell look-ups therefore take the same path as a key pressed on a head control.
    InstallQuorinGridEditors(*gdHead, *gdBody1, [this](DBGrid&, Field&, QLineEdit& e) {
      int key = 113;
      DoF2(key, &e);
    });
    Brokers().HostApp = Variant(std::static_pointer_cast<Dispatch>(host));
    SetModuleFilePath("/opt/kvn/BOMI21C.so");
    OpenWithHostParams(Variant::arrayOf(
        {Variant("ZHANGSAN"), Variant("KVN01"), Variant("DEMO"), Variant(0), Variant("")}));
    dm.SetBroker(&Brokers());
    dm.ApplyWindowSettings();
    dm.ConnectServer();
  }
  // The mode reported here is only the mode field, which startNew switches to Insert. Nothing in
  // the data module changes it.
  WindowMode Mode() const override { return mode; }
  // The base handler runs first, then the look-ups under runGuarded. The key is passed by
  // reference, so either step can change it.
  void DoF2(int& key, QWidget* control) override {
    TfrmRadical::DoF2(key, control);
    runGuarded(this, [&] { lookups.Run(key, control, *gdBody1); });
  }
  void DoF3(int& key, QWidget* control) override {
    TfrmRadical::DoF3(key, control);
    runGuarded(this, [&] { lookups.Run(key, control, *gdBody1); });
  }
  // controls.at throws std::out_of_range for a name that BuildQuorinHeadControls did not return.
  QWidget* control(const char* name) { return controls.at(QString::fromLatin1(name)); }
  // The new head record gets CC002 = "0009" so that the group is already filled. The focus then
  // goes to the parent item, and settle lets the focus events run before the test presses a key.
  void startNew() {
    mode = WindowMode::Insert;
    dm.cdsMain.append();
    dm.cdsMain.fieldByName("CC002").setAsString("0009");
    control("edCC001")->setFocus();
    settle();
  }
  // Into the lines as the window does it: head posted and edited again.
  void enterBody() {
    dm.cdsMain.post();
    dm.cdsMain.edit();
    if (dm.cdsBody1.isEmpty()) dm.cdsBody1.append();
    gdBody1->setFocus();
    settle();
  }

  WindowMode mode = WindowMode::Browse;
  TdmQuorin dm;
  TFieldPicks picks;
  TQuorinLookups lookups;
  QWidget* page;
  std::map<QString, QWidget*> controls;
  TFDBGrid* gdHead;
  TFDBGrid* gdBody1;
};

// Each test builds three objects in order: the demo server for the backend, a host logged in
// against the server's folder, and the window driven by that host. TearDown releases them in
// reverse order.
class QuorinLookups : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    server = std::make_unique<DemoServer>("quorin-window", GetParam());
    // A skip in SetUp leaves host and w null. TearDown still runs, and resetting empty pointers
    // does nothing.
    if (server->skipped()) GTEST_SKIP() << server->skipReason;
    host = std::make_unique<Host>("ZHANGSAN", server->folder);
    w = std::make_unique<ThinWindow>(host->host);
    w->show();
    w->activateWindow();
    (void)QTest::qWaitForWindowActive(w.get());
    settle();
  }
  void TearDown() override {
    w.reset();
    host.reset();
    server.reset();
  }
  Field& head(const char* name) { return w->dm.cdsMain.fieldByName(name); }
  Field& line(const char* name) { return w->dm.cdsBody1.fieldByName(name); }
  // This only queues a script. It must be called before the press that opens the look-up dialog,
  // because that dialog consumes the next queued script.
  void pickRows(std::vector<QString> codes, QString* table = nullptr) {
    dialogs.pickRows(std::move(codes), table);
  }

  Dialogs dialogs;
  std::unique_ptr<DemoServer> server;
  std::unique_ptr<Host> host;
  std::unique_ptr<ThinWindow> w;
};

TEST_P(QuorinLookups, HeadControlsFollowTheirTableInTabOrder) {
  struct Case {
    const char* name;
    const char* caption;
    bool takesFocus;
  };
  const Case cases[] = {{"edCC001", "主件", true},         {"edCC001C1", "品名", false},
                        {"edCC001C2", "规格", false},      {"edCC002", "元件群组", true},
                        {"edCC001C3", "单位", false},      {"edCC001C4", "小单位", false},
                        {"cboCC001C4", "品号属性", false}, {"edCC003", "备注", true}};
  for (const Case& c : cases) {
    QWidget* widget = w->control(c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->property("Caption").toString(), QString::fromUtf8(c.caption)) << c.name;
    EXPECT_EQ(widget->focusPolicy() != Qt::NoFocus, c.takesFocus) << c.name;
  }
  // Tab goes through the typed fields only.
  std::vector<QString> order;
  QWidget* at = w->control("edCC001");
  // The walk follows the focus chain from edCC001 and skips widgets that take no focus or sit
  // outside the head page. For example, edCC001C1 and edCC001C2 are passed over on the way to
  // edCC002.
  for (int i = 0; i < 3; ++i) {
    order.push_back(at->objectName());
    do at = at->nextInFocusChain();
    while (at->focusPolicy() == Qt::NoFocus || at->parentWidget() != w->page);
  }
  EXPECT_EQ(order, (std::vector<QString>{"edCC001", "edCC002", "edCC003"}));
  auto* cbo = qobject_cast<TKvDBComboBox*>(w->control("cboCC001C4"));
  ASSERT_NE(cbo, nullptr);
  EXPECT_EQ(cbo->valueMap().shownOf("S"), "S:委外加工件");
  EXPECT_EQ(w->control("edCC001")->toolTip(), "[F2]品号信息查询->[F3]BOM信息查询");
  EXPECT_EQ(qobject_cast<TKvBtnDBEdit*>(w->control("edCC003"))->glyphIndex(), 11);
}

TEST_P(QuorinLookups, F2OnTheParentItemFillsNameSpecificationAndUnit) {
  w->startNew();
  QString title;
  // title receives the header of the dialog's first column, which names the table the look-up
  // reads.
  pickRows({"P000002"}, &title);
  press(w->control("edCC001"), Qt::Key_F2);
  EXPECT_EQ(title, "品号");  // the item master
  EXPECT_EQ(head("CC001").asString(), "P000002");
  EXPECT_FALSE(head("CC001C1").asString().empty());
  EXPECT_FALSE(head("CC001C2").asString().empty());
  EXPECT_FALSE(head("CC001C3").asString().empty());
  EXPECT_EQ(qobject_cast<QLineEdit*>(w->control("edCC001"))->text(), "P000002");
  // An empty texts() means no non-modal message was shown during the pick.
  EXPECT_EQ(dialogs.texts(), "");
}

TEST_P(QuorinLookups, F3OnTheParentItemListsExistingGroups) {
  w->startNew();
  QString title;
  pickRows({"P000001"}, &title);
  press(w->control("edCC001"), Qt::Key_F3);
  EXPECT_EQ(title, "主件品号");
  EXPECT_EQ(head("CC001").asString(), "P000001");
}

TEST_P(QuorinLookups, ARefusedPickShowsTheRuleAndKeepsTheFieldAsItWas) {
  w->startNew();
  pickRows({"P000002"});
  press(w->control("edCC001"), Qt::Key_F2);
  // The name from the accepted pick is kept so the test can check that the refused pick left it
  // unchanged.
  std::string name = head("CC001C1").asString();
  // P000011 is a configured item (attribute C): not a parent.
  pickRows({"P000011"});
  press(w->control("edCC001"), Qt::Key_F2);
  EXPECT_TRUE(dialogs.showed("配置")) << dialogs.texts();
  EXPECT_EQ(head("CC001").asString(), "P000002");
  EXPECT_EQ(head("CC001C1").asString(), name);
}

TEST_P(QuorinLookups, F2OnTheComponentPicksThreeItemsIntoThreeLines) {
  w->startNew();
  pickRows({"P000002"});
  press(w->control("edCC001"), Qt::Key_F2);
  w->enterBody();
  ASSERT_TRUE(w->gdBody1->setSelectedField("CD003"));
  pickRows({"C000401", "C000402", "C000403"});
  press(w->gdBody1, Qt::Key_F2);
  EXPECT_EQ(dialogs.texts(), "");
  // Posting ends the insert of the last picked line, so recordCount counts it.
  w->dm.cdsBody1.post();
  ASSERT_EQ(w->dm.cdsBody1.recordCount(), 3);
  std::vector<std::string> picked;
  w->dm.cdsBody1.first();
  while (!w->dm.cdsBody1.eof()) {
    picked.push_back(line("CD003").asString());
    EXPECT_FALSE(line("CD003C1").asString().empty());
    w->dm.cdsBody1.next();
  }
  EXPECT_EQ(picked, (std::vector<std::string>{"C000401", "C000402", "C000403"}));
}

TEST_P(QuorinLookups, DatesAndRemarksOfALineComeFromTheirPickers) {
  w->startNew();
  pickRows({"P000002"});
  press(w->control("edCC001"), Qt::Key_F2);
  w->enterBody();
  ASSERT_TRUE(w->gdBody1->setSelectedField("CD005"));
  // The date chosen in the calendar, 2026-03-01, is expected in the field as "20260301".
  dialogs.on<DatePickerDialog>([](DatePickerDialog& d) {
    d.calendar()->setSelectedDate(QDate(2026, 3, 1));
    return int(QDialog::Accepted);
  });
  press(w->gdBody1, Qt::Key_F2);
  EXPECT_EQ(line("CD005").asString(), "20260301");

  ASSERT_TRUE(w->gdBody1->setSelectedField("CD007"));
  dialogs.on<PhraseDialog>([](PhraseDialog& d) {
    d.filterEdit()->setText("按图纸加工");
    d.addOwn();
    // addOwn adds the typed text as the user's own phrase. The script accepts only when that
    // leaves a chosen index of 0 or more.
    return d.chosenIndex() >= 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  press(w->gdBody1, Qt::Key_F2);
  EXPECT_EQ(line("CD007").asString(), "按图纸加工");

  // A read-only column opens nothing.
  size_t shown = dialogs.scripted->shown().size();
  ASSERT_TRUE(w->gdBody1->setSelectedField("CD003C1"));
  press(w->gdBody1, Qt::Key_F2);
  EXPECT_EQ(dialogs.scripted->shown().size(), shown);
}

TEST_P(QuorinLookups, F2OnTheHeadRemarkOpensThePhrases) {
  w->startNew();
  w->control("edCC003")->setFocus();
  settle();
  dialogs.on<PhraseDialog>([](PhraseDialog& d) {
    d.filterEdit()->setText("标准配置");
    d.addOwn();
    return d.chosenIndex() >= 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  press(w->control("edCC003"), Qt::Key_F2);
  EXPECT_EQ(head("CC003").asString(), "标准配置");
}

// Each test runs once per backend, and the name suffix is Sqlite or Postgres. A backend the
// DemoServer cannot provide is skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(Stores, QuorinLookups,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), [](const auto& i) {
                           return std::string(i.param == Backend::Sqlite ? "Sqlite" : "Postgres");
                         });

}  // namespace
