// The query window headless, on the component-group head and lines of the
// server created in process: what it offers, the texts OK hands back, the
// messages it refuses with, and the user's stored schemes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "componentgroup/QuorinCD.h"
#include "platform/qt/DialogService.h"
#include "query/DocuCondition.h"
#include "query/DocumentQuery.h"
#include "query/QBEForm.h"
#include "query/QueryContextSource.h"
#include "query/SchemeText.h"
#include "tests/data/DataTestSupport.h"
#include "tests/dialogs/InProcessServer.h"

using namespace kv;

namespace {

// Fixture that wires a real data module and query window to a server run in process. Each test
// gets a fresh form prepared on the component-group head and body tables.
class QBEFormTest : public ::testing::Test {
 protected:
  // Because hosted is built during this constructor, the user() call in the initializer always
  // resolves to this class's own version. The broker is set before window settings and the server
  // connection are applied. QueryContextOf then reads from that broker the tables, joins and key
  // lists that PrepareHead and PrepareBody build the grid, pickers and field lists from.
  QBEFormTest() : hosted(user()) {
    dm.SetBroker(&hosted.broker);
    dm.ApplyWindowSettings();
    dm.ConnectServer();
    ctx = QueryContextOf(hosted.broker);
    form = std::make_unique<TQBEForm>(nullptr, &dm, &hosted.broker);
    // The form gets its date rules from the data module, so typed dates are converted the same way
    // as in the document window.
    form->SetDateRules(
        {dm.DateMode, dm.DateSeparator, dm.DateFieldEditMask(), dm.YMFieldEditMask()});
    form->SetDatabaseName(ctx.database);
    form->PrepareHead(dm.cdsMain, ctx.headTable, false, ctx.joined, ctx.keyList);
    form->PrepareBody(dm.cdsBody1, ctx.bodyTable, ctx.bodyJoin, ctx.bodyJoined, ctx.bodyKeys);
  }
  ~QBEFormTest() override {
    // Schemes left by a failed test do not leak into the next one.
    form.reset();
  }
  virtual std::string user() const { return "ZHANGSAN"; }
  // Runs the window with a script that works it and presses a button.
  bool run(std::function<void(TQBEForm&)> work, std::string& where, std::string& order) {
    dialogs->pushModal([&, work](QDialog& d) {
      work(*form);
      return d.result();
    });
    return form->Execute(where, order);
  }
  // Grid column 0 and the pickers name fields by display label, so tests fill rows with the label
  // the head dataset gives the field.
  std::string label(const char* field) { return dm.cdsMain.fieldByName(field).displayLabel(); }
  // Fetches every packet before counting, so recordCount is the full number of matching documents
  // rather than the size of the first packet.
  int documents(const std::string& where, const std::string& order = {}) {
    dm.OpenMain(where, order);
    dm.FetchAll(dm.cdsMain);
    return dm.cdsMain.recordCount();
  }
  // Keeps only Error-kind dialogs, so confirmations and notices do not count as refusals.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& s : dialogs->shown())
      if (s.kind == DialogKind::Error) out.push_back(s.text);
    return out;
  }

  test::ClientFolder folder;
  test::HostedBroker hosted;
  test::FakeWindow window;
  TdmQuorin dm{&window};
  QueryContext ctx;
  // The scoped member installs the scripted service for the fixture's lifetime. Members are
  // destroyed in reverse order, so the service outlives form.
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped{dialogs};
  std::unique_ptr<TQBEForm> form;
};

// There is one grid row per field in the key list, and each starts with the equals operator (等于)
// and AND. The operator picker holds nine entries, and the field picker offers more than the
// head's own fields.
TEST_F(QBEFormTest, OffersTheHeadFieldsAndOneRowPerKey) {
  EXPECT_EQ(form->windowTitle().toStdString(), "设置查询条件");
  ASSERT_EQ(form->sg1()->rowCount(), 2);
  EXPECT_EQ(form->sg1()->item(0, 0)->text().toStdString(), label("CC001"));
  EXPECT_EQ(form->sg1()->item(1, 0)->text().toStdString(), label("CC002"));
  EXPECT_EQ(form->sg1()->item(0, 1)->text().toStdString(), "等于");
  EXPECT_EQ(form->sg1()->item(0, 3)->text().toStdString(), "AND");
  EXPECT_GT(form->cboField()->count(), 3);
  EXPECT_EQ(form->ListBox1()->count(), form->cboField()->count());
  EXPECT_EQ(form->CbOperator()->count(), 9);
  EXPECT_TRUE(form->cboField2()->count() > 0);
  // The joined item name is offered by its expression.
  bool joinedName = false;
  // A joined column's item data is its label, a tab, and the table-qualified expression. So the
  // joined item name is found by the end of that data.
  for (int i = 0; i < form->cboField()->count(); ++i)
    joinedName |= form->cboField()->itemData(i).toString().endsWith("\tINVMB.MB002");
  EXPECT_TRUE(joinedName);
}

// Starts-with (起始于) becomes a like pattern with a trailing %. When no sort is chosen, the order
// falls back to the key fields. The same text is then kept as the form's current condition.
TEST_F(QBEFormTest, OkOnTheGridGivesTheConditionAndTheKeysAsOrder) {
  std::string where, order;
  ASSERT_TRUE(run(
      [&](TQBEForm& f) {
        f.SetGridRow(0, {label("CC001"), "起始于", "P00001", "AND"});
        f.BBOK()->click();
      },
      where, order));
  EXPECT_EQ(where, " (BOMMC.CC001 like 'P00001%' ) ");
  EXPECT_EQ(order, "CC001,CC002");
  // The condition must run on the server and select at least one document, not just look right.
  EXPECT_GT(documents(where), 0);
  EXPECT_EQ(form->CurrentCondition(), where);

  // Nothing filled: no condition, all documents.
  ASSERT_TRUE(run(
      [&](TQBEForm& f) {
        // A row whose value is empty adds nothing, so OK gives an empty condition, which selects
        // every document.
        f.SetGridRow(0, {label("CC001"), "等于", "", "AND"});
        f.BBOK()->click();
      },
      where, order));
  EXPECT_EQ(where, "");
}

// An operator text that is not one of the offered ones makes OK show one error naming the operator
// (操作符). The dialog is not accepted, Execute returns false and where keeps its prior value.
TEST_F(QBEFormTest, ARowThatCannotBeReadIsRefusedAndTheWindowStays) {
  std::string where = "unchanged", order;
  EXPECT_FALSE(run(
      [&](TQBEForm& f) {
        f.SetGridRow(0, {label("CC001"), "= 'x' OR 1=1 --", "x", "AND"});
        f.BBOK()->click();
        EXPECT_NE(f.result(), QDialog::Accepted);
      },
      where, order));
  EXPECT_EQ(where, "unchanged");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("操作符"), std::string::npos) << errors()[0];
}

// Tab 1 builds text in Memo1. Assign with no value shows message 0 and adds nothing. Checking
// chkBody shows tab 2 and switches to it. Operator index 0 gives "=" and CbOperator2 index 1 gives
// ">=". Text values are quoted and numbers are not.
TEST_F(QBEFormTest, AdvancedAndBodyTabsBuildTheCountSubQuery) {
  std::string where, order;
  ASSERT_TRUE(run(
      [&](TQBEForm& f) {
        f.pgCondition()->setCurrentIndex(1);
        f.BbAssign()->click();  // no value yet
        f.SelectPickerField(0, "CC003");
        f.CbOperator()->setCurrentIndex(0);
        f.SetPickerValue(0, "标准配置");
        f.BbAssign()->click();
        EXPECT_EQ(f.Memo1()->toPlainText().toStdString(), "(BOMMC.CC003 = '标准配置')");
        f.chkBody()->setChecked(true);
        EXPECT_TRUE(f.pgCondition()->isTabVisible(2));
        EXPECT_EQ(f.pgCondition()->currentIndex(), 2);
        f.SelectPickerField(1, "CD004");
        f.CbOperator2()->setCurrentIndex(1);
        f.SetPickerValue(1, "9.5");
        f.BbAssign2()->click();
        f.ListBox1()->setCurrentRow(0);
        f.ListBox1()->item(0)->setSelected(true);
        f.findChild<QToolButton*>("btnSortAdd")->click();
        f.ListBox2()->item(0)->setCheckState(Qt::Checked);
        // The body lines become a count subquery. It is tied to the head by each key pair in turn
        // (CC001 to CD001, CC002 to CD002) and must find more than zero lines, and it is ANDed to
        // the head memo.
        f.BBOK()->click();
      },
      where, order));
  ASSERT_EQ(errors().size(), 1u) << "Add without a value";
  EXPECT_EQ(errors()[0], form->Message(0));
  EXPECT_EQ(where,
            "((BOMMC.CC003 = '标准配置')) and  ( select count(*) FROM DEMO..BOMMD BOMMD LEFT JOIN "
            "INVMB ON INVMB.MB001 = BOMMD.CD003 where  (BOMMC.CC001=BOMMD.CD001) and  "
            "(BOMMC.CC002=BOMMD.CD002) and  ( (BOMMD.CD004 >= 9.5) ) ) > 0 ");
  // The first field of ListBox1, moved to ListBox2 and checked, sorts descending. Once a sort is
  // chosen, the key fallback is not used.
  EXPECT_EQ(order, "BOMMC.CC001 desc");
  EXPECT_GT(documents(where, order), 0);
  // The combined condition narrows the head: some documents but fewer than with no condition.
  EXPECT_LT(documents(where, order), documents(""));
}

// The style starts at 3 with the list header shown. One click wraps it to 0 and hides the header,
// and two more clicks reach 2. The menu's fourth action sets 3 directly and shows column 1 again.
TEST_F(QBEFormTest, TheViewButtonCyclesTheSchemeListsStyles) {
  auto* button = form->findChild<QToolButton*>("ToolButton1");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(form->SchemeViewStyle(), 3);
  EXPECT_FALSE(form->lstCondition()->isHeaderHidden());
  button->click();
  EXPECT_EQ(form->SchemeViewStyle(), 0);
  EXPECT_TRUE(form->lstCondition()->isHeaderHidden());
  button->click();
  button->click();
  EXPECT_EQ(form->SchemeViewStyle(), 2);
  button->menu()->actions()[3]->trigger();
  EXPECT_EQ(form->SchemeViewStyle(), 3);
  EXPECT_FALSE(form->lstCondition()->isColumnHidden(1));
}

// The limit set becomes the combo's first item. An edit text that is not a number, here empty,
// reads back as 500.
TEST_F(QBEFormTest, RowLimitTakesOnlyNumbers) {
  form->SetTopRowLimit(300);
  EXPECT_EQ(form->cbTopRow()->itemText(0).toStdString(), "300");
  EXPECT_EQ(form->TopRowLimit(), 300);
  form->SetTopRowLimit(1000);
  EXPECT_EQ(form->TopRowLimit(), 1000);
  form->cbTopRow()->setEditText("");
  EXPECT_EQ(form->TopRowLimit(), 500);
}

TEST_F(QBEFormTest, SchemesAreSavedRestoredRenamedAndDeleted) {
  // Queues a handler for the name dialog that SaveScheme opens: it types the name and presses OK.
  auto nameDialog = [&](const std::string& name) {
    dialogs->pushModal([name](QDialog& d) {
      auto& dlg = static_cast<TfrmDocuCondition&>(d);
      dlg.edConName()->setText(QString::fromStdString(name));
      dlg.btnOk()->click();
      return dlg.result();
    });
  };
  // Counts OnSchemesChanged calls. The first save adds one, the cancelled overwrite adds none and
  // the delete adds one, giving 2 at the end.
  int changed = 0;
  form->OnSchemesChanged = [&] { ++changed; };
  form->SetGridRow(0, {label("CC001"), "起始于", "P00001", "AND"});
  form->SetGridRow(1, {label("CC002"), "等于", "0001", "OR"});
  nameDialog("主件方案");
  form->SaveScheme();
  EXPECT_EQ(form->SchemeNames(), std::vector<std::string>{"主件方案"});
  EXPECT_EQ(changed, 1);

  // The same name again: replacing is asked; Cancel keeps the dialog, then
  // the user cancels it.
  dialogs->pushModal([&](QDialog& d) {
    auto& dlg = static_cast<TfrmDocuCondition&>(d);
    dlg.edConName()->setText("   ");
    dlg.btnOk()->click();
    dlg.edConName()->setText("主件方案");
    dialogs->pushAnswer(mrCancel);
    dlg.btnOk()->click();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    return int(QDialog::Rejected);
  });
  form->SaveScheme();
  // The blank-name message is second to last, just before the replace question.
  EXPECT_EQ(dialogs->shown()[dialogs->shown().size() - 2].text, "方案名不可空白!");
  EXPECT_EQ(dialogs->last().text, "此方案名已存在！是否将原来的方案替换为此方案?");
  EXPECT_EQ(changed, 1);

  // ApplyScheme puts back the stored rows, value and connector included, over whatever the grid
  // holds.
  form->SetGridRow(0, {label("CC002"), "等于", "9", "AND"});
  ASSERT_TRUE(form->ApplyScheme("主件方案", true));
  auto rows = form->GridRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value, "P00001");
  EXPECT_EQ(rows[1].connector, "OR");
  EXPECT_FALSE(form->ApplyScheme("没有这个方案", true));

  dialogs->clear();
  // A name of 21 characters is refused with message 9. Renaming a scheme to its own name succeeds.
  EXPECT_FALSE(form->RenameScheme("主件方案", "一二三四五六七八九十一二三四五六七八九十一"));
  EXPECT_EQ(dialogs->last().text, form->Message(9));
  EXPECT_TRUE(form->RenameScheme("主件方案", "主件方案"));
  std::string renamed;
  // Editing the list item's text renames the stored scheme and fires OnSchemeRenamed with the new
  // name. The scheme then applies under that name.
  form->OnSchemeRenamed = [&](const std::string&, const std::string& n) { renamed = n; };
  auto* item = form->lstCondition()->topLevelItem(0);
  item->setText(0, "改名方案");
  EXPECT_EQ(renamed, "改名方案");
  EXPECT_TRUE(form->ApplyScheme("改名方案"));

  // DeleteScheme acts on the list's current item. It asks with message 5 followed by the scheme's
  // name, and the queued mrYes confirms.
  form->lstCondition()->setCurrentItem(form->lstCondition()->topLevelItem(0));
  dialogs->pushAnswer(mrYes);
  form->DeleteScheme();
  EXPECT_EQ(dialogs->last().text, form->Message(5) + "改名方案");
  EXPECT_TRUE(form->SchemeNames().empty());
  EXPECT_EQ(changed, 2);
}

// The scheme is stored directly through TQuerySchemes, and RefreshSchemes reloads the form's list,
// which gives the menu one action. Triggering that action runs the stored rows with no modal
// dialog and applies the scheme's row limit of 200. The order is empty rather than the key
// fallback that OK gives.
TEST_F(QBEFormTest, TheQueryButtonsMenuRerunsASchemeWithoutTheWindow) {
  QWidget window;
  TDocumentQuery query(&window, dm, hosted.broker);
  query.Prepare();
  QuerySchemeContent content;
  content.rowLimit = "200";
  content.rows = {{label("CC001"), "起始于", "P00001", "AND"}};
  TQuerySchemes schemes(dm, hosted.broker);
  // Save returns an empty text on success and a message otherwise.
  ASSERT_EQ(schemes.Save("P00001 开头", EncodeScheme(content), 0, false), "");
  query.Form().RefreshSchemes();

  QMenu menu;
  query.BuildConditionMenu(&menu);
  ASSERT_EQ(menu.actions().size(), 1);
  std::string ranWhere = "none", ranOrder = "none";
  query.OnRun = [&](const std::string& w, const std::string& o) { ranWhere = w, ranOrder = o; };
  menu.actions()[0]->trigger();
  EXPECT_EQ(ranWhere, " (BOMMC.CC001 like 'P00001%' ) ");
  EXPECT_EQ(ranOrder, "");
  for (const auto& shown : dialogs->shown()) EXPECT_FALSE(shown.modal) << shown.dialogName;
  EXPECT_EQ(query.Form().TopRowLimit(), 200);

  // The query command starts from the system's row limit and tells it to
  // the server.
  dialogs->pushModal([&](QDialog& d) {
    // OK on the query command's own form gives the same condition the menu ran, with the key
    // fields as order.
    query.Form().BBOK()->click();
    return d.result();
  });
  std::string where, order;
  int top = 0;
  ASSERT_TRUE(query.Query(where, order, top));
  EXPECT_EQ(top, 500);
  EXPECT_EQ(where, ranWhere);
  EXPECT_EQ(order, "CC001,CC002");

  // The menu follows a rename and a delete in the window's list.
  ASSERT_TRUE(query.Form().RenameScheme("P00001 开头", "主件方案"));
  EXPECT_EQ(menu.actions()[0]->text().toStdString(), "主件方案");
  query.Form().lstCondition()->setCurrentItem(query.Form().lstCondition()->topLevelItem(0));
  dialogs->pushAnswer(mrYes);
  query.Form().DeleteScheme();
  EXPECT_TRUE(menu.actions().isEmpty());
}

}  // namespace
