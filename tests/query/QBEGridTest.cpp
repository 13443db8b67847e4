// The query window's grid as the user edits it, on a small dataset of its
// own (no server): value cells checked as they are left, rows appended and
// removed by keys, and what OK makes of the rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>

#include "platform/dataset/ClientDataSet.h"
#include "platform/qt/DialogService.h"
#include "query/QBEForm.h"

using namespace kv;

namespace {

// The same mask is set on the date field and given to the form's date rules; the rules' second
// mask is the year-month one.
const char* kDateMask = "9999/99/99;1; ";

// Fixture that builds a six-field dataset with no server: two keys, a masked date text, a float, a
// picked status and a boolean. The key list "CC001,CC002" gives the grid two starting rows.
class QBEGrid : public ::testing::Test {
 protected:
  QBEGrid() {
    ds.addField("CC001", FieldType::String, 20).setDisplayLabel("主件");
    ds.addField("CC002", FieldType::String, 4).setDisplayLabel("元件群组");
    ds.addField("CC005", FieldType::String, 8).setDisplayLabel("生效日");
    ds.addField("CC007", FieldType::Float, 0).setDisplayLabel("数量");
    ds.addField("CC004", FieldType::String, 1).setDisplayLabel("状态");
    ds.addField("CC009", FieldType::Boolean, 0).setDisplayLabel("停用");
    ds.fieldByName("CC005").setEditMask(kDateMask);
    ds.createDataSet();
    form.SetDateRules({1, "/", kDateMask, "9999/99;1; "});
    QueryFieldEditor status;
    // Each pick-list entry is a label, a tab and a code. The grid shows the label and the
    // condition uses the code.
    status.pickList = {"已确认\tY", "未确认\tN"};
    form.SetFieldEditors({{"CC004", status}});
    form.PrepareHead(ds, "BOMMC", false, "", "CC001,CC002");
  }
  // Makes the cell current before changing its text, so the form checks it as the cell being
  // edited.
  void edit(int row, int col, const char* text) {
    form.sg1()->setCurrentCell(row, col);
    form.sg1()->item(row, col)->setText(QString::fromUtf8(text));
  }
  std::string cell(int row, int col) {
    auto* it = form.sg1()->item(row, col);
    return it ? it->text().toStdString() : std::string("<none>");
  }
  // Sends the key straight to the grid widget, where the form handles row keys.
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(form.sg1(), &e);
  }
  // Returns the condition OK produced, or "<refused>" when Execute returns false.
  std::string ok() {
    std::string where, order;
    dialogs->pushModal([&](QDialog& d) {
      form.BBOK()->click();
      return d.result();
    });
    return form.Execute(where, order) ? where : "<refused>";
  }

  ClientDataSet ds{"head"};
  std::shared_ptr<ScriptedDialogService> dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scoped{dialogs};
  TQBEForm form{nullptr};
};

// A refused date shows message 6 and puts back the cell's earlier text. A non-number in the float
// cell is emptied. At OK the date is quoted as eight digits with no separators, and 1.50 is
// written as 1.5.
TEST_F(QBEGrid, ValueCellsAreCheckedWhenTheyAreLeft) {
  form.SetGridRow(0, {"生效日", "等于", "", "AND"});
  edit(0, 2, "2024/1/5");
  EXPECT_EQ(cell(0, 2), "2024/1/5");
  edit(0, 2, "2024/2/30");
  EXPECT_EQ(dialogs->last().text, form.Message(6));
  EXPECT_EQ(cell(0, 2), "2024/1/5") << "a refused date keeps what the cell held";

  form.SetGridRow(1, {"数量", "大于", "", "AND"});
  edit(1, 2, "abc");
  EXPECT_EQ(cell(1, 2), "");
  edit(1, 2, "1.50");
  EXPECT_EQ(ok(), " (BOMMC.CC005 = '20240105' ) AND (BOMMC.CC007 > 1.5 ) ");
}

// The status label becomes its code 'Y'. A boolean field is refused at OK with an error that names
// its label.
TEST_F(QBEGrid, OnlyTextAndNumberFieldsAreOfferedAndPickListsGiveCodes) {
  form.SetGridRow(0, {"状态", "等于", "已确认", "AND"});
  EXPECT_EQ(ok(), " (BOMMC.CC004 = 'Y' ) ");
  form.SetGridRow(0, {"停用", "等于", "Y", "AND"});
  EXPECT_EQ(ok(), "<refused>");
  EXPECT_NE(dialogs->last().text.find("停用"), std::string::npos);
}

// Picking another field in column 0 empties column 2, so a value never outlives the field it was
// typed for.
TEST_F(QBEGrid, ChoosingAnotherFieldEmptiesTheValue) {
  ASSERT_EQ(cell(0, 0), "主件");
  edit(0, 2, "P001");
  form.sg1()->setCurrentCell(0, 0);
  form.sg1()->item(0, 0)->setText("生效日");
  EXPECT_EQ(cell(0, 2), "");
}

// Down on the last row appends a row with the default operator and connector, but only when every
// row has a field. Down on that still empty row removes it again. Ctrl+Delete removes the current
// row, but the last remaining row is only cleared, so OK then gives no condition.
TEST_F(QBEGrid, KeysAppendAndRemoveRows) {
  ASSERT_EQ(form.sg1()->rowCount(), 2);
  form.sg1()->setCurrentCell(1, 3);
  key(Qt::Key_Down);
  ASSERT_EQ(form.sg1()->rowCount(), 3) << "every row has a field: a new one";
  EXPECT_EQ(cell(2, 1), "等于");
  EXPECT_EQ(cell(2, 3), "AND");
  key(Qt::Key_Down);
  EXPECT_EQ(form.sg1()->rowCount(), 2) << "the empty row goes first";
  form.sg1()->setCurrentCell(0, 2);
  key(Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(form.sg1()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "元件群组");
  key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(form.sg1()->rowCount(), 1) << "the last row is only cleared";
  EXPECT_EQ(ok(), "");
}

// A click on a row that has a field removes the rows without one. A click on a fieldless row
// removes nothing.
TEST_F(QBEGrid, AClickOnAFilledRowRemovesRowsWithoutAField) {
  form.SetGridRow(2, {"", "等于", "x", "AND"});
  ASSERT_EQ(form.sg1()->rowCount(), 3);
  emit form.sg1()->cellClicked(2, 0);
  EXPECT_EQ(form.sg1()->rowCount(), 3) << "the clicked row has no field";
  emit form.sg1()->cellClicked(0, 2);
  EXPECT_EQ(form.sg1()->rowCount(), 2);
}

}  // namespace
