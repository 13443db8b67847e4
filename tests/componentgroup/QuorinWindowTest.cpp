// The component-group window as a user works with it: headless, with the
// host's real dialogs answered by script, against the server in process on
// SQLite and on PostgreSQL. Each test walks one step a person takes, with
// the keys they press.
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

#include "QuorinTestSupport.h"
#include "StoredRows.h"
#include "componentgroup/QuorinCD.h"
#include "componentgroup/QuorinCF.h"
#include "widgets/FDBGrid.h"
#include "widgets/LabelledEdits.h"

using namespace kv;
using namespace kv::test;

namespace {

// Counts the applies of the head dataset (head and lines travel together).
class CountingProvider : public Provider {
 public:
  explicit CountingProvider(std::shared_ptr<Provider> inner) : inner_(std::move(inner)) {}
  void open(const ParamList& p) override {
    ++opens;
    inner_->open(p);
  }
  DataPacket getNextPacket(int n) override { return inner_->getNextPacket(n); }
  ApplyResult applyUpdates(const DataPacket& d, int m) override {
    ++applies;
    return inner_->applyUpdates(d, m);
  }
  int64_t recordCount() override { return inner_->recordCount(); }
  void close() override { inner_->close(); }
  int applies = 0;
  int opens = 0;

 private:
  std::shared_ptr<Provider> inner_;
};

class QuorinWindow : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    server = std::make_unique<DemoServer>("quorin-window", GetParam());
    if (server->skipped()) GTEST_SKIP() << server->skipReason;
  }
  void TearDown() override {
    for (auto& w : windows) delete w.data();
    windows.clear();
    hosts.clear();
    server.reset();
  }

  // The window as the host opens it for a user (with the host's condition,
  // when given), shown and active.
  TfrmQuorin* open(const std::string& user = "ZHANGSAN", const std::string& condition = {}) {
    hosts.push_back(std::make_unique<Host>(user, server->folder));
    auto* w = new TfrmQuorin();
    windows.emplace_back(w);
    w->SetModuleFilePath("/opt/keelson/BOMI21C.so");
    w->Brokers().HostApp = Variant(std::static_pointer_cast<Dispatch>(hosts.back()->host));
    w->OpenWithHostParams(Variant::arrayOf(
        {Variant(user), Variant("KVN01"), Variant("DEMO"), Variant(0), Variant(std::string())}));
    w->HostParamText = condition;
    ClientDataSet& main = w->DmQuorin().cdsMain;
    counting = std::make_shared<CountingProvider>(main.provider());
    main.setProvider(counting);
    w->resize(1000, 680);
    w->show();
    activate(w);
    return w;
  }
  static void typeInto(QWidget* w, const QString& text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    type(target, text);
    (void)w;
    settle();
  }
  void pickRows(std::vector<QString> codes, QString* title = nullptr) {
    dialogs.pickRows(std::move(codes), title);
  }
  // Component items the parent uses in none of its groups, not taken before.
  std::vector<QString> freeComponents(const std::string& parent, size_t n) {
    static size_t taken = 0;
    auto all = storedRows(
        "SELECT MB001 FROM INVMB WHERE COMPANY='KVN01' AND MB001 LIKE 'C%' AND MB109='Y' AND "
        "MB001 NOT IN (SELECT CD003 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" +
        parent + "') ORDER BY MB001");
    std::vector<QString> out;
    for (; out.size() < n && taken < all.size(); ++taken)
      out.push_back(QString::fromStdString(all[taken]));
    return out;
  }
  static std::string freshGroup() {
    static int n = 0;
    char code[8];
    std::snprintf(code, sizeof code, "W%03d", ++n % 1000);
    return code;
  }
  std::string documentRows(const std::string& parent, const std::string& group) {
    return stored("SELECT COUNT(*) FROM BOMMC WHERE COMPANY='KVN01' AND CC001='" + parent +
                  "' AND CC002='" + group + "'") +
           "/" +
           stored("SELECT COUNT(*) FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" + parent +
                  "' AND CD002='" + group + "'");
  }
  // F5, F2 on the parent item, the group typed: a new document's head.
  void newHead(TfrmQuorin* w, const QString& parent, const std::string& group) {
    key(w, Qt::Key_F5);
    ASSERT_EQ(w->Mode(), WindowMode::Insert);
    ASSERT_EQ(QApplication::focusWidget(), w->edCC001);
    pickRows({parent});
    key(w, Qt::Key_F2);
    focusOn(w, w->edCC002);
    typeInto(w, QString::fromStdString(group));
  }
  // Into the body grid with Tab from the last head field.
  void intoBody(TfrmQuorin* w) {
    focusOn(w, w->edCC003);
    key(w, Qt::Key_Tab);
  }
  Field& head(TfrmQuorin* w, const char* name) { return w->DmQuorin().cdsMain.fieldByName(name); }
  Field& line(TfrmQuorin* w, const char* name) { return w->DmQuorin().cdsBody1.fieldByName(name); }
  // Types into the current line's cell of a column and leaves it with Enter.
  void typeCell(TfrmQuorin* w, const char* column, const QString& text) {
    ASSERT_TRUE(w->gdBody1->setSelectedField(column));
    focusOn(w, w->gdBody1);
    for (QChar ch : text) {  // the first character opens the cell editor
      type(QApplication::focusWidget(), QString(ch));
      settle();
    }

    key(w, Qt::Key_Return);
  }

  Dialogs dialogs;
  std::unique_ptr<DemoServer> server;
  std::vector<std::unique_ptr<Host>> hosts;
  std::vector<QPointer<QWidget>> windows;
  std::shared_ptr<CountingProvider> counting;
};

TEST_P(QuorinWindow, QueryWithF6ShowsTheDocumentsInTheBrowseGrid) {
  TfrmQuorin* w = open();
  dialogs.scripted->pushModal([](QDialog&) { return int(QDialog::Accepted); });
  key(w, Qt::Key_F6);
  EXPECT_TRUE(w->BrowsePageShown());
  EXPECT_GT(w->gdHead->model()->rowCount(), 0);
  EXPECT_EQ(w->Mode(), WindowMode::Browse);
}

// The shell's "open" passes a condition; a program opened by another one may
// pass none. Either way the documents show, and the first one with its lines.
TEST_P(QuorinWindow, OpeningShowsTheDocumentsAndTheFirstOnesLines) {
  for (const char* condition : {"", "1=1", "CC001 = 'P000012'"}) {
    SCOPED_TRACE(condition);
    TfrmQuorin* w = open("ZHANGSAN", condition);
    ASSERT_TRUE(w->DmQuorin().cdsMain.active());
    EXPECT_GT(w->gdHead->model()->rowCount(), 0);
    if (*condition == 'C') {
      EXPECT_EQ(head(w, "CC001").asString(), "P000012");
    }
    const std::string parent = head(w, "CC001").asString(), group = head(w, "CC002").asString();
    ClientDataSet& body = w->DmQuorin().cdsBody1;
    ASSERT_TRUE(body.active());
    EXPECT_GT(body.recordCount(), 0);
    EXPECT_EQ(documentRows(parent, group), "1/" + std::to_string(body.recordCount()));
    EXPECT_EQ(w->gdBody1->model()->rowCount(), body.recordCount());
    EXPECT_EQ(counting->opens, 1);  // the first show reads them once
  }
}

TEST_P(QuorinWindow, ANewDocumentWithThreeLinesIsSavedInOneApply) {
  TfrmQuorin* w = open();
  const std::string parent = "P000012", group = freshGroup();
  auto parts = freeComponents(parent, 3);
  ASSERT_EQ(parts.size(), 3u);

  newHead(w, QString::fromStdString(parent), group);
  // F2 filled name, specification and unit, and they show.
  EXPECT_EQ(head(w, "CC001").asString(), parent);
  for (TKvDBEdit* e : {static_cast<TKvDBEdit*>(w->edCC001C1), w->edCC001C2, w->edCC001C3})
    EXPECT_FALSE(e->text().isEmpty()) << e->objectName().toStdString();

  // Tab into the body: the first line is there to fill.
  intoBody(w);
  EXPECT_TRUE(w->gdBody1->hasFocus() || w->gdBody1->isAncestorOf(QApplication::focusWidget()));
  ClientDataSet& body = w->DmQuorin().cdsBody1;
  EXPECT_EQ(body.state(), DataSetState::Insert);
  EXPECT_EQ(w->StatusPanel(3), QStringLiteral("1/1"));  // the line being added counts

  // F2 on the component: three items, three lines.
  ASSERT_TRUE(w->gdBody1->setSelectedField("CD003"));
  pickRows(parts);
  key(w, Qt::Key_F2);
  ASSERT_EQ(dialogs.texts(), "");
  EXPECT_EQ(w->StatusPanel(3), QStringLiteral("3/3"));
  // The date picker and a phrase on the last line.
  ASSERT_TRUE(w->gdBody1->setSelectedField("CD005"));
  dialogs.pickDate(QDate(2026, 3, 1));
  key(w, Qt::Key_F2);
  ASSERT_TRUE(w->gdBody1->setSelectedField("CD007"));
  dialogs.pickPhrase("按图纸加工");
  key(w, Qt::Key_F2);
  EXPECT_EQ(line(w, "CD005").asString(), "20260301");
  EXPECT_EQ(line(w, "CD007").asString(), "按图纸加工");

  key(w, Qt::Key_F12);
  EXPECT_EQ(dialogs.texts(), "");
  EXPECT_EQ(counting->applies, 1);
  EXPECT_EQ(documentRows(parent, group), "1/3");
  EXPECT_EQ(stored("SELECT CD005 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" + parent +
                   "' AND CD002='" + group + "' AND CD003='" + parts[2].toStdString() + "'"),
            "20260301");
}

TEST_P(QuorinWindow, TypingTheParentItemLikeABarCodeFillsItsNameToo) {
  TfrmQuorin* w = open();
  key(w, Qt::Key_F5);
  ASSERT_EQ(QApplication::focusWidget(), w->edCC001);
  for (QChar ch : QString("P000012")) QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
  settle();
  EXPECT_EQ(w->edCC001->text(), "P000012");
  key(w, Qt::Key_Tab);
  EXPECT_EQ(dialogs.texts(), "");
  EXPECT_EQ(head(w, "CC001").asString(), "P000012");
  EXPECT_FALSE(w->edCC001C1->text().isEmpty());
  // A code entered like a bar code keeps the focus for the next scan; Tab goes on.
  EXPECT_EQ(QApplication::focusWidget(), w->edCC001);
  key(w, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->edCC002);
}

TEST_P(QuorinWindow, RuleMessagesAppearWhereAValueIsWrongAndTheTypingSurvives) {
  TfrmQuorin* w = open();
  const std::string parent = "P000013", group = freshGroup();
  auto parts = freeComponents(parent, 1);
  ASSERT_EQ(parts.size(), 1u);
  newHead(w, QString::fromStdString(parent), group);

  // A group the parent has already: said when leaving the field, kept as typed.
  dialogs.scripted->clear();
  focusOn(w, w->edCC002);
  w->edCC002->selectAll();
  typeInto(w, "0001");
  key(w, Qt::Key_Tab);
  EXPECT_TRUE(dialogs.showed("元件群组已经存在")) << dialogs.texts();
  EXPECT_EQ(QApplication::focusWidget(), w->edCC002);
  EXPECT_EQ(w->edCC002->text(), "0001");
  w->edCC002->selectAll();
  typeInto(w, QString::fromStdString(group));
  intoBody(w);

  struct Case {
    const char* column;
    const char* typed;
    const char* shown;  // a part of the message; empty: none
  };
  const std::string part = parts[0].toStdString();
  const Case cases[] = {
      {"CD003", "NOSUCH", "元件品号 不存在"},
      {"CD004", "-2", "数量不可小于零"},
      {"CD003", part.c_str(), ""},
      {"CD005", "20260301", ""},
      {"CD006", "20260301", "生效日期必须早于失效日期"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.typed);
    dialogs.scripted->clear();
    typeCell(w, c.column, QString::fromUtf8(c.typed));
    if (!*c.shown) {
      EXPECT_EQ(dialogs.texts(), "");
      continue;
    }
    EXPECT_TRUE(dialogs.showed(c.shown)) << dialogs.texts();
    // The cell editor still holds what was typed, for correction.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().remove('/'), QString::fromUtf8(c.typed));
    key(w, Qt::Key_Escape);
  }

  // The same component on a second line: refused by the save, nothing lost.
  ASSERT_TRUE(w->gdBody1->appendRecord(w->gdBody1->columnOf("CD003")));
  typeCell(w, "CD003", parts[0]);
  dialogs.scripted->clear();
  key(w, Qt::Key_F12);
  EXPECT_TRUE(dialogs.showed("元件品号 重复")) << dialogs.texts();
  EXPECT_EQ(w->Mode(), WindowMode::Insert);
  EXPECT_EQ(w->DmQuorin().cdsBody1.recordCount() +
                (w->DmQuorin().cdsBody1.state() == DataSetState::Insert ? 1 : 0),
            2);
  EXPECT_EQ(head(w, "CC002").asString(), group);
  EXPECT_EQ(documentRows(parent, group), "0/0");
}

TEST_P(QuorinWindow, F7EditsAndF12SavesTheDocument) {
  TfrmQuorin* w = open();
  ASSERT_TRUE(w->DmQuorin().cdsMain.active());
  const std::string parent = head(w, "CC001").asString(), group = head(w, "CC002").asString();
  key(w, Qt::Key_F7);
  ASSERT_EQ(w->Mode(), WindowMode::Edit);
  EXPECT_EQ(QApplication::focusWidget(), w->edCC003);
  w->edCC003->selectAll();
  typeInto(w, "改过的备注");
  key(w, Qt::Key_F12);
  EXPECT_EQ(w->Mode(), WindowMode::Browse);
  EXPECT_EQ(stored("SELECT CC003 FROM BOMMC WHERE COMPANY='KVN01' AND CC001='" + parent +
                   "' AND CC002='" + group + "'"),
            "改过的备注");
}

TEST_P(QuorinWindow, AnotherUsersEarlierSaveIsReportedByNameAndTheDocumentReloads) {
  TfrmQuorin* a = open("ZHANGSAN");
  TfrmQuorin* b = open("ADMIN");
  const std::string parent = head(a, "CC001").asString(), group = head(a, "CC002").asString();
  ASSERT_EQ(head(b, "CC001").asString(), parent);
  key(b, Qt::Key_F7);
  focusOn(b, b->edCC003);
  b->edCC003->selectAll();
  typeInto(b, "管理员先改");
  key(b, Qt::Key_F12);
  ASSERT_EQ(b->Mode(), WindowMode::Browse) << dialogs.texts();

  dialogs.scripted->clear();
  key(a, Qt::Key_F7);
  focusOn(a, a->edCC003);
  a->edCC003->selectAll();
  typeInto(a, "张三后改");
  dialogs.scripted->pushAnswer(mrOk);   // the refusal
  dialogs.scripted->pushAnswer(mrOk);   // save failed
  dialogs.scripted->pushAnswer(mrYes);  // reload the document
  key(a, Qt::Key_F12);
  EXPECT_TRUE(dialogs.showed("ADMIN")) << dialogs.texts();
  EXPECT_EQ(a->Mode(), WindowMode::Browse);
  EXPECT_EQ(head(a, "CC003").asString(), "管理员先改");
}

TEST_P(QuorinWindow, F8DeletesTheDocumentWithItsLines) {
  TfrmQuorin* w = open();
  const std::string parent = head(w, "CC001").asString(), group = head(w, "CC002").asString();
  ASSERT_NE(documentRows(parent, group).substr(0, 2), "0/");
  dialogs.scripted->pushAnswer(mrOk);
  key(w, Qt::Key_F8);
  EXPECT_EQ(documentRows(parent, group), "0/0") << dialogs.texts();
}

TEST_P(QuorinWindow, AUserWithoutTheDeleteRightCannotDelete) {
  TfrmQuorin* w = open("LISI");
  const std::string parent = head(w, "CC001").asString(), group = head(w, "CC002").asString();
  const std::string before = documentRows(parent, group);
  EXPECT_FALSE(w->btnDelete->isEnabled());
  EXPECT_FALSE(w->miDelete->isEnabled());
  dialogs.scripted->setDefaultAnswer(mrOk);
  key(w, Qt::Key_F8);
  EXPECT_EQ(documentRows(parent, group), before);
}

TEST_P(QuorinWindow, PrintPreviewShowsTheDocument) {
  TfrmQuorin* w = open();
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i)
    dialogs.scripted->pushModal([&names](QDialog& d) {
      names.push_back(d.objectName().toStdString());
      return int(QDialog::Accepted);
    });
  w->miPreview->trigger();
  settle();
  EXPECT_NE(std::find(names.begin(), names.end(), "frmPrintPreview"), names.end())
      << ::testing::PrintToString(names);
}

TEST_P(QuorinWindow, SmallUnitsShowOnlyWhenTheSystemSaysSo) {
  struct Case {
    const char* value;
    bool shown;
  };
  for (Case c : {Case{"1", false}, Case{"2", true}}) {
    SCOPED_TRACE(c.value);
    executeOnStore(std::string("DELETE FROM KVSYS WHERE SY001='KVN01' AND SY002='SYS024'"));
    executeOnStore(std::string("INSERT INTO KVSYS VALUES ('KVN01','SYS024','") + c.value + "')");
    TfrmQuorin* w = open();
    EXPECT_EQ(w->edCC001C4->isVisible(), c.shown);
    EXPECT_EQ(head(w, "CC001C4").visible(), c.shown);
    EXPECT_EQ(line(w, "CD003C4").visible(), c.shown);
  }
}

// The program's user-defined fields as a company sets them up: two line
// rules (the component's name into UDF01, the name of the item the head's
// remark names into UDF02), a look-up on the head's and the lines' UDF01, a list on UDF03
// (the head's in place of its edit, with a default for new documents).
class UserFieldSetup {
 public:
  using Run = std::function<void(const std::string&)>;
  explicit UserFieldSetup(Run execute) : execute_(std::move(execute)) {
    clear();
    const char* tl =
        "INSERT INTO main.ADMTL (TL001,TL003,TL005,TL006,TL010,TL011,TL012,TL013) VALUES ";
    execute_(std::string(tl) + "('T1','Z01D','BOMI21','UDF01','Y',1,'BOMMD.CD003];','Q0001')");
    execute_(std::string(tl) + "('T2','Z01D','BOMI21','UDF02','Y',2,'BOMMC.CC003];','Q0001')");
    execute_(
        "INSERT INTO main.KVFMT VALUES ('KVN01','BOMI21','<MT_User CompanyID=\"KVN01\" "
        "ProgID=\"BOMI21\"><Components>"
        "<Component ID=\"tbsUDF\"><DCVisible>Y</DCVisible></Component>"
        "<Component ID=\"edUDF01\"><DataSource>INVMB</DataSource><RefFileID>INVMB-01</RefFileID>"
        "</Component><Component ID=\"edUDF03\"><DCVisible>N</DCVisible></Component>"
        "<Component ID=\"cboUDF03\"><Left>90</Left><Top>60</Top><Items>甲等\n 乙等 \n\n丙等</Items>"
        "<DefaultText>乙等</DefaultText></Component></Components><gdBody1>"
        "<Field ID=\"UDF01\"><Visible>Y</Visible><DataSource>INVMB</DataSource>"
        "<RefFileID>INVMB-01</RefFileID></Field>"
        "<Field ID=\"UDF02\"><Visible>Y</Visible></Field>"
        "<Field ID=\"UDF03\"><Visible>Y</Visible><ControlType>Combo</ControlType>"
        "<Items>一级\n二级\n三级</Items></Field>"
        "</gdBody1></MT_User>')");
  }
  ~UserFieldSetup() { clear(); }

 private:
  void clear() {
    execute_("DELETE FROM main.ADMTL WHERE TL001 IN ('T1','T2')");
    execute_("DELETE FROM main.KVFMT WHERE FM001='KVN01' AND FM002='BOMI21'");
  }
  Run execute_;
};

TEST_P(QuorinWindow, LineRulesDeriveUserFieldsAndAHeadChangeAsksToDeriveTheLinesAgain) {
  UserFieldSetup setup(executeOnStore);
  const std::string parent = "P000012", named = "P000013";
  const std::string itemName =
      stored("SELECT MB002 FROM INVMB WHERE COMPANY='KVN01' AND MB001='" + named + "'");
  struct Case {
    int answer;
    bool derived;  // the lines take the value the head's remark gives
  };
  for (Case c : {Case{mrOk, true}, Case{mrCancel, false}}) {
    SCOPED_TRACE(c.answer);
    dialogs.scripted->clear();
    TfrmQuorin* w = open();
    auto parts = freeComponents(parent, 2);
    ASSERT_EQ(parts.size(), 2u);
    const std::string group = freshGroup();
    newHead(w, QString::fromStdString(parent), group);
    intoBody(w);
    // A component typed: its name comes into the line's UDF01.
    typeCell(w, "CD003", parts[0]);
    ASSERT_EQ(dialogs.texts(), "");
    const std::string partName = stored(
        "SELECT MB002 FROM INVMB WHERE COMPANY='KVN01' AND MB001='" + parts[0].toStdString() + "'");
    EXPECT_EQ(line(w, "UDF01").asString(), partName);
    EXPECT_EQ(line(w, "UDF02").asString(), "");
    ASSERT_TRUE(w->gdBody1->appendRecord(w->gdBody1->columnOf("CD003")));
    typeCell(w, "CD003", parts[1]);

    // The remark a line rule reads: asked once the head is posted (by the
    // save), and the lines are saved as derived, in one apply.
    dialogs.scripted->clear();
    focusOn(w, w->edCC003);
    typeInto(w, QString::fromStdString(named));
    EXPECT_EQ(dialogs.texts(), "");
    dialogs.scripted->pushAnswer(c.answer);
    key(w, Qt::Key_F12);
    EXPECT_TRUE(dialogs.showed("是否同时更新单身的相关栏位")) << dialogs.texts();
    EXPECT_EQ(counting->applies, 1);
    for (const QString& part : parts)
      EXPECT_EQ(stored("SELECT UDF02 FROM BOMMD WHERE COMPANY='KVN01' AND CD001='" + parent +
                       "' AND CD002='" + group + "' AND CD003='" + part.toStdString() + "'"),
                c.derived ? itemName : "");
  }
}

TEST_P(QuorinWindow, UserDefinedFieldsOpenTheLookUpTheCompanySetOrThePhrases) {
  UserFieldSetup setup(executeOnStore);
  TfrmQuorin* w = open();
  // The lines' captions: the program's own, else numbered.
  EXPECT_EQ(line(w, "UDF01").displayLabel(), "替代料");
  EXPECT_EQ(line(w, "UDF02").displayLabel(), "自定义项2");
  EXPECT_EQ(w->BodyUserFieldHint("UDF01"), "[F2]替代料查询");
  EXPECT_EQ(w->BodyUserFieldHint("UDF02"), "[F2]常用语查询");
  auto* edUDF01 = w->findChild<TKvBtnDBEdit*>("edUDF01");
  auto* edUDF02 = w->findChild<TKvBtnDBEdit*>("edUDF02");
  ASSERT_TRUE(edUDF01 && edUDF02);
  EXPECT_EQ(edUDF01->toolTip(), "[F2]客户料号查询");
  EXPECT_EQ(edUDF02->toolTip(), "[F2]常用语查询");

  key(w, Qt::Key_F7);
  ASSERT_EQ(w->Mode(), WindowMode::Edit);
  // The head: two items picked, both kept, joined with ",".
  w->ShowPage(w->pgHead->indexOf(w->tbsUDF));
  focusOn(w, edUDF01);
  pickRows({"C002001", "C002002"});
  key(w, Qt::Key_F2);
  EXPECT_EQ(head(w, "UDF01").asString(), "C002001,C002002");
  focusOn(w, edUDF02);
  dialogs.pickPhrase("客户指定");
  key(w, Qt::Key_F2);
  EXPECT_EQ(head(w, "UDF02").asString(), "客户指定");

  // The lines: the look-up, the phrases, and a list of the company's items.
  w->FocusBody();
  settle();
  ASSERT_TRUE(w->gdBody1->setSelectedField("UDF01"));
  pickRows({"C002003"});
  key(w, Qt::Key_F2);
  EXPECT_EQ(line(w, "UDF01").asString(), "C002003");
  ASSERT_TRUE(w->gdBody1->setSelectedField("UDF02"));
  dialogs.pickPhrase("试产用");
  key(w, Qt::Key_F2);
  EXPECT_EQ(line(w, "UDF02").asString(), "试产用");
  ASSERT_TRUE(w->gdBody1->setSelectedField("UDF03"));
  w->gdBody1->edit(w->gdBody1->currentIndex());
  settle();
  auto* list = qobject_cast<QComboBox*>(QApplication::focusWidget());
  ASSERT_NE(list, nullptr);
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  EXPECT_EQ(items.join(","), "一级,二级,三级");
  EXPECT_FALSE(list->isEditable());
  key(w, Qt::Key_Escape);

  dialogs.scripted->clear();
  key(w, Qt::Key_F12);
  EXPECT_EQ(w->Mode(), WindowMode::Browse) << dialogs.texts();
  EXPECT_EQ(
      stored("SELECT UDF01 FROM BOMMC WHERE COMPANY='KVN01' AND CC001='" +
             head(w, "CC001").asString() + "' AND CC002='" + head(w, "CC002").asString() + "'"),
      "C002001,C002002");
}

TEST_P(QuorinWindow, AHeadListTheCompanyPlacedTakesItsFieldAndTheOthersStayOutOfSight) {
  UserFieldSetup setup(executeOnStore);
  TfrmQuorin* w = open();
  auto* grade = w->findChild<TKvDBComboBox*>("cboUDF03");
  auto* edUDF03 = w->findChild<TKvBtnDBEdit*>("edUDF03");
  ASSERT_TRUE(grade && edUDF03);
  // In the edit's stead, with the company's choices and the field's caption.
  EXPECT_TRUE(edUDF03->isHidden());
  EXPECT_EQ(grade->geometry().topLeft(), QPoint(90, 60));
  EXPECT_EQ(grade->field(), &head(w, "UDF03"));
  EXPECT_EQ(grade->itemLines().join(","), "甲等,乙等,丙等");
  EXPECT_EQ(grade->caption().toStdString(), head(w, "UDF03").displayLabel());
  EXPECT_NE(grade->focusPolicy(), Qt::NoFocus);
  // The lists nobody placed are bound too, but out of sight and of the tab chain.
  for (int n = 1; n <= 12; ++n) {
    if (n == 3) continue;
    const std::string name = (n < 10 ? "UDF0" : "UDF") + std::to_string(n);
    auto* list = w->findChild<TKvDBComboBox*>(QString::fromStdString("cbo" + name));
    ASSERT_NE(list, nullptr) << name;
    EXPECT_EQ(list->field(), &head(w, name.c_str())) << name;
    EXPECT_LT(list->geometry().right(), 0) << name;
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus) << name;
  }

  // A new document starts with the company's default; the choice is saved.
  const std::string parent = "P000014", group = freshGroup();
  auto parts = freeComponents(parent, 1);
  ASSERT_EQ(parts.size(), 1u);
  newHead(w, QString::fromStdString(parent), group);
  EXPECT_EQ(head(w, "UDF03").asString(), "乙等");
  w->ShowPage(w->pgHead->indexOf(w->tbsUDF));
  focusOn(w, grade);
  key(w, Qt::Key_Down);
  EXPECT_EQ(head(w, "UDF03").asString(), "丙等");
  w->ShowPage(0);
  intoBody(w);
  typeCell(w, "CD003", parts[0]);
  dialogs.scripted->clear();
  key(w, Qt::Key_F12);
  EXPECT_EQ(stored("SELECT UDF03 FROM BOMMC WHERE COMPANY='KVN01' AND CC001='" + parent +
                   "' AND CC002='" + group + "'"),
            "丙等")
      << dialogs.texts();
}

INSTANTIATE_TEST_SUITE_P(Stores, QuorinWindow,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), [](const auto& i) {
                           return std::string(i.param == Backend::Sqlite ? "Sqlite" : "Postgres");
                         });

}  // namespace
