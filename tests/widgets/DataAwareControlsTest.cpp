// Edits and combos bound to dataset fields: the round trip through the
// dataset, masks, refusals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "WidgetTestSupport.h"
#include "platform/qt/DBComboBox.h"
#include "platform/qt/DBComboDlg.h"
#include "platform/qt/DBEdit.h"
#include "platform/qt/DialogService.h"
#include "platform/qt/PropertyFacade.h"

using namespace kv;

namespace {

// Form puts two DBEdits in one shown window, both bound to the same dataset through one
// DataSource: `edit` shows CC003 and `other` shows CC002, and moving focus from one to the other
// is how the tests make an edit write its text back.
struct Form {
  // headDataSet(3) gives three records and leaves the first current, so `edit` starts out showing
  // "备注1".
  std::unique_ptr<ClientDataSet> ds = test::headDataSet(3);
  DataSource src{ds.get()};
  QWidget window;
  DBEdit* edit = new DBEdit(&window);
  DBEdit* other = new DBEdit(&window);
  Form() {
    edit->setDataSource(&src);
    edit->setDataField("CC003");
    other->setDataSource(&src);
    other->setDataField("CC002");
    // Without the move, both edits would sit at the origin, one on top of the other.
    other->move(0, 40);
    test::showActive(window);
  }
  // The tab reason imitates keyboard navigation, and settle() lets the focus-out handling of the
  // previous widget run before the caller checks anything.
  void focus(QWidget* w) {
    w->setFocus(Qt::TabFocusReason);
    test::settle();
  }
};

}  // namespace

// The edit follows the current record as the dataset scrolls. Typing starts the edit, but the
// field keeps its old value until focus leaves. Only one change is then logged, and post() keeps
// it.
TEST(DBEdit, ShowsFieldFollowsScrollingAndWritesOnLeaving) {
  Form f;
  EXPECT_EQ(f.edit->text(), QStringLiteral("备注1"));
  f.ds->next();
  EXPECT_EQ(f.edit->text(), QStringLiteral("备注2"));

  f.focus(f.edit);
  f.edit->selectAll();
  test::typeText(f.edit, QStringLiteral("改过"));
  EXPECT_EQ(f.ds->state(), DataSetState::Edit);  // the first key starts the edit
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "备注2");
  // Leaving the edit is what copies "改过" into the field, one step before the post.
  f.focus(f.other);
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "改过");
  f.ds->post();
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "改过");
  EXPECT_EQ(f.ds->changeCount(), 1);
}

// While typing is still pending, post() takes the edit's text. cancel() puts both the field and
// the edit back to the last posted value.
TEST(DBEdit, PostWritesPendingTextAndCancelRestoresField) {
  Form f;
  f.focus(f.edit);
  f.edit->selectAll();
  test::typeText(f.edit, QStringLiteral("新文字"));
  f.ds->post();  // the edit still has the focus: post asks it for its text
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "新文字");

  f.edit->selectAll();
  test::typeText(f.edit, QStringLiteral("不要了"));
  f.ds->cancel();
  EXPECT_EQ(f.edit->text(), QStringLiteral("新文字"));
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "新文字");
}

TEST(DBEdit, RefusedValueKeepsTypedTextAndFocus) {
  Form f;
  // While `scope` lives, messages go to the scripted service and are recorded there, so the test
  // can count them instead of showing them.
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);
  // The rule throws for any value that contains "坏". The thrown message becomes the dialog text
  // that is checked below.
  f.ds->fieldByName("CC003").OnValidate = [](Field& fld) {
    if (fld.asString().find("坏") != std::string::npos) throw DataSetError("备注不可含有坏字");
  };
  f.focus(f.edit);
  f.edit->selectAll();
  test::typeText(f.edit, QStringLiteral("坏值"));
  f.focus(f.other);
  test::settle();
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->last().text, "备注不可含有坏字");
  EXPECT_EQ(f.edit->text(), QStringLiteral("坏值"));
  EXPECT_TRUE(f.edit->hasFocus());
  // The refused value never reaches the field, so it still holds the first record's remark.
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "备注1");
  // A post fails the same way and still keeps the text.
  EXPECT_THROW(f.ds->post(), DataSetError);
  EXPECT_EQ(f.edit->text(), QStringLiteral("坏值"));
  // An aborting rule (its message already shown) shows nothing more.
  f.ds->fieldByName("CC003").OnValidate = [](Field&) { Abort(); };
  // The list is emptied so that only dialogs from the aborting rule would be counted.
  dialogs->clear();
  f.focus(f.other);
  test::settle();
  EXPECT_TRUE(dialogs->shown().empty());
  EXPECT_EQ(f.edit->text(), QStringLiteral("坏值"));
}

// Keys are dropped when the field or the whole dataset is read-only. The dataset stays in Browse
// and the edit keeps showing the field.
TEST(DBEdit, ReadOnlyFieldOrDatasetRefusesTyping) {
  Form f;
  f.ds->fieldByName("CC003").setReadOnly(true);
  f.focus(f.edit);
  test::typeText(f.edit, QStringLiteral("x"));
  EXPECT_EQ(f.ds->state(), DataSetState::Browse);
  EXPECT_EQ(f.edit->text(), QStringLiteral("备注1"));
  f.ds->fieldByName("CC003").setReadOnly(false);
  // This is the dataset-wide flag. The field's own flag was cleared just before, so it is this one
  // alone that has to refuse the key.
  f.ds->readOnly = true;
  test::typeText(f.edit, QStringLiteral("x"));
  EXPECT_EQ(f.edit->text(), QStringLiteral("备注1"));
}

// The mask applies only while the control has focus. Without focus it shows the plain field text
// "G01"; with focus, Delete blanks the digit positions and typing may leave some of them blank.
TEST(DBEdit, FieldMaskWhileFocusedAndBlankPositions) {
  Form f;
  Field& time = f.ds->fieldByName("CC002");
  time.setEditMask("99:99;1; ");
  // The field's own rule reads "9 :5 " as 09:05, like the time handler.
  time.OnSetText = [](Field& fld, const std::string& text) {
    // Each side of the colon is trimmed and padded to two digits, an empty side counting as 0. So
    // "9 :5 " gives "09" and "05", and the field stores "0905".
    auto colon = text.find(':');
    auto part = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      int n = s.empty() ? 0 : std::stoi(s);
      char b[3];
      std::snprintf(b, sizeof b, "%02d", n);
      return std::string(b);
    };
    fld.setAsString(part(text.substr(0, colon)) + part(text.substr(colon + 1)));
  };
  EXPECT_EQ(f.other->text(), QStringLiteral("G01"));  // not focused: display text
  f.focus(f.other);
  f.other->setCursorPosition(0);
  f.other->selectAll();
  QTest::keyClick(f.other, Qt::Key_Delete);
  // Deleting the whole selection blanks only the digit positions. The colon literal stays.
  EXPECT_EQ(f.other->text(), QStringLiteral("  :  "));
  f.other->setCursorPosition(0);
  test::typeText(f.other, QStringLiteral("9 :5 "));
  EXPECT_EQ(f.other->text(), QStringLiteral("9 :5 "));
  f.focus(f.edit);
  EXPECT_EQ(time.asString(), "0905");
}

// Escape reloads the field's text into the edit, so leaving afterwards writes nothing.
TEST(DBEdit, EscapeShowsTheFieldAgain) {
  Form f;
  f.focus(f.edit);
  f.edit->selectAll();
  test::typeText(f.edit, QStringLiteral("abc"));
  QTest::keyClick(f.edit, Qt::Key_Escape);
  EXPECT_EQ(f.edit->text(), QStringLiteral("备注1"));
  f.focus(f.other);
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "备注1");
}

// With the map list on, each line of Items is "shown\tstored". The field holds "N", so the combo
// shows "否"; choosing "是" writes "Y".
TEST(DBComboBox, StoresOneValueAndShowsAnother) {
  auto ds = test::headDataSet(2);
  DataSource src(ds.get());
  QWidget w;
  auto* combo = new DBComboBox(&w);
  combo->setMapList(true);
  PropertyFacade::set(combo, "Items", std::string("是\tY\n否\tN"));
  EXPECT_EQ(PropertyFacade::get(combo, "Items").toString(), "是\tY\n否\tN");
  combo->setDataSource(&src);
  combo->setDataField("SEL");
  EXPECT_EQ(combo->currentText(), QStringLiteral("否"));
  w.show();
  test::settle();
  combo->setCurrentIndex(0);
  // Qt emits activated only for user choices, not for setCurrentIndex, so the test emits it by
  // hand.
  emit combo->activated(0);
  EXPECT_EQ(ds->state(), DataSetState::Edit);
  EXPECT_EQ(ds->fieldByName("SEL").asString(), "Y");
  EXPECT_EQ(combo->currentText(), QStringLiteral("是"));
  ds->cancel();
  EXPECT_EQ(combo->currentText(), QStringLiteral("否"));
  // A read-only dataset keeps its value.
  ds->readOnly = true;
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  EXPECT_EQ(ds->fieldByName("SEL").asString(), "N");
  EXPECT_EQ(combo->currentText(), QStringLiteral("否"));
}

// Both a click on the button and Alt+Down call OnCustomDlg. The handler's write to the field shows
// up in the control's text.
TEST(DBComboDlg, ButtonOpensTheWindowsDialog) {
  auto ds = test::headDataSet(1);
  DataSource src(ds.get());
  QWidget w;
  auto* dlg = new DBComboDlg(&w);
  dlg->resize(160, 24);
  dlg->setDataSource(&src);
  dlg->setDataField("CC001");
  int opened = 0;
  dlg->OnCustomDlg = [&](DBComboDlg& sender) {
    ++opened;
    ds->edit();
    sender.field()->setAsString("B00001");
  };
  w.show();
  test::settle();
  QTest::mouseClick(dlg->button(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(dlg->text(), QStringLiteral("B00001"));
  QTest::keyClick(dlg, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(opened, 2);
  // The button has to lie fully inside the control's width.
  EXPECT_LT(dlg->button()->geometry().right(), dlg->width());
}
