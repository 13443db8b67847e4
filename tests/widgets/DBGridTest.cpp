// The data grid over a client dataset: lazy rows, current record both ways,
// sorting marks, check-box columns, multi-select, editors, Enter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "WidgetTestSupport.h"
#include "platform/qt/DBGrid.h"
#include "platform/qt/DataSetTableModel.h"
#include "platform/qt/DialogService.h"
#include "platform/qt/MaskedLineEdit.h"
#include "platform/qt/PropertyFacade.h"

using namespace kv;

namespace {

// A grid bound through a DataSource to a demo dataset of `rows` rows, sized and shown active so
// that rows and columns are laid out before a test clicks.
struct GridForm {
  std::unique_ptr<ClientDataSet> ds;
  DataSource src;
  DBGrid grid;
  explicit GridForm(int rows) : ds(test::headDataSet(rows)), src(ds.get()) {
    grid.resize(640, 300);
    grid.setDataSource(&src);
    test::showActive(grid);
  }
  // The viewport point in the middle of a cell, used for simulated clicks; it is meaningful only
  // for rows that are currently laid out.
  QPoint cellCenter(int row, int col) {
    return {grid.columnViewportPosition(col) + grid.columnWidth(col) / 2,
            grid.rowViewportPosition(row) + grid.rowHeight(row) / 2};
  }
};

}  // namespace

TEST(DBGrid, ColumnsAreTheVisibleFieldsWithTheirLabels) {
  GridForm f(3);
  // Five visible fields give five columns; hiding QTY leaves four, with SEL last at index 3.
  EXPECT_EQ(f.grid.gridModel().columnCount(), 5);
  EXPECT_EQ(f.grid.columnTitle(0), QStringLiteral("主件"));
  f.ds->fieldByName("QTY").setVisible(false);
  EXPECT_EQ(f.grid.gridModel().columnCount(), 4);
  EXPECT_EQ(f.grid.columnOf("SEL"), 3);
  // Titles are never cut.
  QFontMetrics fm(f.grid.horizontalHeader()->font());
  // Each column must be at least 12 pixels wider than its title text in the header font.
  for (int c = 0; c < 4; ++c)
    EXPECT_GE(f.grid.columnWidth(c), fm.horizontalAdvance(f.grid.columnTitle(c)) + 12);
  // Screen settings reach the columns by name.
  PropertyFacade::set(&f.grid, "Columns_1.Caption", std::string("群组"));
  EXPECT_EQ(f.grid.columnTitle(1), QStringLiteral("群组"));
  PropertyFacade::set(&f.grid, "Columns_2.Width", 123);
  EXPECT_EQ(f.grid.columnWidth(2), 123);
  EXPECT_EQ(PropertyFacade::count(&f.grid, "Columns"), 4);
  EXPECT_EQ(PropertyFacade::get(&f.grid, "Columns_3.FieldName").toString(), "SEL");
}

TEST(DBGrid, ScrollingReadsEachRowOnceWithoutCopyingTheDataset) {
  const int rows = 5000;
  GridForm f(rows);
  DataSetTableModel& m = f.grid.gridModel();
  f.grid.viewport()->repaint();
  // rowReads counts fetches from the dataset; after one paint it must be above zero but under 40,
  // which means only the visible page was read.
  const long long firstPage = m.rowReads();
  EXPECT_GT(firstPage, 0);
  EXPECT_LT(firstPage, 40);  // the visible page, not the dataset
  QScrollBar* bar = f.grid.verticalScrollBar();
  // Stepping one page at a time passes every row through the viewport; max(1, …) keeps the loop
  // moving if pageStep is zero.
  for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
    bar->setValue(v);
    f.grid.viewport()->repaint();
  }
  bar->setValue(bar->maximum());
  f.grid.viewport()->repaint();
  // Exactly 5000 reads means no row was fetched twice and none was skipped, while the cache stays
  // within kCachedRows.
  EXPECT_EQ(m.rowReads(), rows);
  EXPECT_LE(m.cachedRows(), static_cast<size_t>(DataSetTableModel::kCachedRows));
  EXPECT_EQ(f.ds->recNo(), 1);  // reading rows moved no cursor
}

TEST(DBGrid, CurrentRecordFollowsBothWays) {
  GridForm f(20);
  f.ds->setRecNo(5);
  // recNo counts from 1 and view rows from 0, so record 5 is row 4, and clicking row 2 makes
  // record 3 current.
  EXPECT_EQ(f.grid.currentIndex().row(), 4);
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.cellCenter(2, 1));
  EXPECT_EQ(f.ds->recNo(), 3);
  EXPECT_EQ(f.grid.selectedField()->fieldName(), "CC002");
  QTest::keyClick(&f.grid, Qt::Key_Down);
  EXPECT_EQ(f.ds->recNo(), 4);
  // A new record shows where the dataset puts it and is the current row.
  f.ds->insert();
  EXPECT_EQ(f.grid.gridModel().rowCount(), 21);
  EXPECT_EQ(f.grid.currentIndex().row(), 3);
  EXPECT_TRUE(f.grid.gridModel().isNewRow(3));
  f.ds->cancel();
  EXPECT_EQ(f.grid.gridModel().rowCount(), 20);
}

TEST(DBGrid, TitleClicksSortAndShowTheMark) {
  GridForm f(5);
  QHeaderView* h = f.grid.horizontalHeader();
  EXPECT_FALSE(h->isSortIndicatorShown());
  const int col = f.grid.columnOf("CC003");
  auto click = [&] {
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(col) + 10, h->height() / 2));
  };
  // The same column three times: ascending, descending, ascending.
  const Qt::SortOrder expected[] = {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder};
  // Sorting ascending on CC003 puts the lowest remark first and sorting descending the highest;
  // with five rows these are the two ends.
  const char* firstRemark[] = {"备注1", "备注5", "备注1"};
  for (int i = 0; i < 3; ++i) {
    click();
    EXPECT_TRUE(h->isSortIndicatorShown());
    EXPECT_EQ(h->sortIndicatorSection(), col);
    EXPECT_EQ(h->sortIndicatorOrder(), expected[i]);
    f.ds->first();
    EXPECT_EQ(f.ds->fieldByName("CC003").asString(), firstRemark[i]);
  }
  // The mark follows the dataset's order whoever set it.
  f.ds->setIndexFieldNames("QTY");
  f.grid.updateSortMarks();
  EXPECT_EQ(h->sortIndicatorSection(), f.grid.columnOf("QTY"));
  // A window's own sorting replaces the default; the selection column does not sort.
  std::string asked;
  // With a handler set, a title click reports its field to the handler.
  f.grid.OnTitleButtonClick = [&](DBGrid&, Field& fld) { asked = fld.fieldName(); };
  click();
  EXPECT_EQ(asked, "CC003");
  // Once SEL is the selection field, a click on its title reaches no handler.
  f.grid.setSelectionField("SEL");
  asked.clear();
  const int sel = f.grid.columnOf("SEL");
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                    QPoint(h->sectionViewportPosition(sel) + 5, h->height() / 2));
  EXPECT_TRUE(asked.empty());
}

TEST(DBGrid, CheckBoxColumnTogglesTheFieldOrTheSelection) {
  GridForm f(4);
  f.grid.setCheckBoxField("SEL", "Y", "N");
  const int col = f.grid.columnOf("SEL");
  auto checked = [&](int row) {
    return f.grid.gridModel().index(row, col).data(DataSetTableModel::CheckedRole).toBool();
  };
  EXPECT_FALSE(checked(0));
  // A click on the check box puts the dataset into Edit and writes the checked value Y; Space then
  // writes the unchecked value N.
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.cellCenter(1, col));
  EXPECT_EQ(f.ds->state(), DataSetState::Edit);
  EXPECT_TRUE(checked(1));
  EXPECT_EQ(f.ds->fieldByName("SEL").asString(), "Y");
  QTest::keyClick(&f.grid, Qt::Key_Space);
  EXPECT_EQ(f.ds->fieldByName("SEL").asString(), "N");
  f.ds->post();
  // A read-only grid does not change the value.
  f.grid.setReadOnly(true);
  QTest::keyClick(&f.grid, Qt::Key_Space);
  EXPECT_EQ(f.ds->fieldByName("SEL").asString(), "N");
  // As the selection column it shows and toggles the row selection.
  f.grid.setMultiSelect(true);
  f.grid.setSelectionField("SEL");
  QTest::keyClick(&f.grid, Qt::Key_Space);
  EXPECT_TRUE(f.grid.isRowSelected(1));
  EXPECT_EQ(f.ds->fieldByName("SEL").asString(), "N");
}

TEST(DBGrid, MultiSelectKeepsTheSelectionOrder) {
  GridForm f(6);
  f.grid.setMultiSelect(true);
  // Ctrl-clicks on rows 4 and then 1; the bookmarks keep click order, so the first bookmark leads
  // to record 5.
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ControlModifier, f.cellCenter(4, 0));
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ControlModifier, f.cellCenter(1, 0));
  ASSERT_EQ(f.grid.selectedBookmarks().size(), 2u);
  f.ds->gotoBookmark(f.grid.selectedBookmarks()[0]);
  EXPECT_EQ(f.ds->recNo(), 5);
  EXPECT_TRUE(f.grid.isRowSelected(1));
  EXPECT_FALSE(f.grid.isRowSelected(2));
  // A Shift-click on row 3 extends from row 1, adding rows 2 and 3 for four selected rows in all.
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, f.cellCenter(3, 0));
  EXPECT_TRUE(f.grid.isRowSelected(2));
  EXPECT_EQ(f.grid.selectedBookmarks().size(), 4u);
  f.grid.selectAll();
  EXPECT_EQ(f.grid.selectedBookmarks().size(), 6u);
  f.grid.unselectAll();
  EXPECT_TRUE(f.grid.selectedBookmarks().empty());
}

TEST(DBGrid, EditorsWriteTheFieldAndEnterMovesOn) {
  GridForm f(3);
  const int col = f.grid.columnOf("CC003");
  f.grid.setCurrentIndex(f.grid.gridModel().index(1, col));
  // The key that opens the editor becomes its first text, so the final value is that key followed
  // by the typed remark.
  test::typeText(&f.grid, QStringLiteral("新"));  // any key opens the editor
  test::settle();
  auto* editor = f.grid.viewport()->findChild<MaskedLineEdit*>("InplaceEditor");
  ASSERT_NE(editor, nullptr);
  test::typeText(editor, QStringLiteral("备注"));
  QTest::keyClick(editor, Qt::Key_Return);
  test::settle();
  EXPECT_EQ(f.ds->fieldByName("CC003").asString(), "新备注");
  // Return writes the text and moves one column to the right on the same record.
  EXPECT_EQ(f.ds->recNo(), 2);
  EXPECT_EQ(f.grid.currentIndex().column(), col + 1);
  // Enter without an editor goes on; after the last column, the next row.
  QTest::keyClick(&f.grid, Qt::Key_Return);
  QTest::keyClick(&f.grid, Qt::Key_Return);
  EXPECT_EQ(f.grid.currentIndex().column(), 0);
  EXPECT_EQ(f.ds->recNo(), 3);
  EXPECT_EQ(f.ds->state(), DataSetState::Browse);  // leaving the row posted it
  EXPECT_EQ(f.ds->changeCount(), 1);
}

TEST(DBGrid, RefusedEditorTextStaysForAnotherTry) {
  GridForm f(2);
  auto dialogs = std::make_shared<ScriptedDialogService>();
  ScopedDialogService scope(dialogs);
  // A negative QTY throws a DataSetError, and the grid shows it through the scripted dialog
  // service installed by the scope.
  f.ds->fieldByName("QTY").OnValidate = [](Field& fld) {
    if (fld.asFloat() < 0) throw DataSetError("用量不可为负数");
  };
  const int col = f.grid.columnOf("QTY");
  f.grid.setCurrentIndex(f.grid.gridModel().index(0, col));
  f.grid.edit(f.grid.currentIndex());
  auto* editor = f.grid.viewport()->findChild<MaskedLineEdit*>("InplaceEditor");
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  test::typeText(editor, QStringLiteral("-2"));
  QTest::keyClick(editor, Qt::Key_Return);
  test::settle();
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->last().text, "用量不可为负数");
  // The editor is looked up again: after the refusal it stays open with -2, the cell stays on QTY,
  // and the field keeps its earlier 1.5.
  editor = f.grid.viewport()->findChild<MaskedLineEdit*>("InplaceEditor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QStringLiteral("-2"));
  EXPECT_EQ(f.grid.currentIndex().column(), col);
  EXPECT_DOUBLE_EQ(f.ds->fieldByName("QTY").asFloat(), 1.5);
}

TEST(DBGrid, PickListColumnShowsAndStoresItsValues) {
  GridForm f(2);
  ValueMap yn;
  yn.add(QStringLiteral("是"), QStringLiteral("Y"));
  yn.add(QStringLiteral("否"), QStringLiteral("N"));
  f.grid.setPickList("SEL", yn);
  const int col = f.grid.columnOf("SEL");
  // The pick list shows the display text for stored codes: stored N appears as its pair, and
  // setting the text Y shows Y's display text.
  EXPECT_EQ(f.grid.gridModel().index(0, col).data().toString(), QStringLiteral("否"));
  f.grid.gridModel().setFieldText(0, col, QStringLiteral("Y"));
  EXPECT_EQ(f.grid.gridModel().index(0, col).data().toString(), QStringLiteral("是"));
}

#include "../dataset/FakeProvider.h"

TEST(DBGrid, ScrollingToTheEndFetchesTheNextPacket) {
  auto rows = test::headDataSet(300);
  auto provider = std::make_shared<test::FakeProvider>(rows->dataPacket());
  ClientDataSet ds("cdsMain");
  ds.setProvider(provider);
  // packetRecords of 50 makes each fetch deliver 50 of the provider's 300 rows, so the grid starts
  // with 50.
  ds.packetRecords = 50;
  ds.open();
  DataSource src(&ds);
  DBGrid grid;
  grid.resize(500, 300);
  grid.setDataSource(&src);
  test::showActive(grid);
  EXPECT_EQ(grid.gridModel().rowCount(), 50);
  QScrollBar* bar = grid.verticalScrollBar();
  // Scrolling to the bottom fetches one more packet, giving 100 rows, keeps the scroll position
  // and leaves the cursor on record 1.
  bar->setValue(bar->maximum());
  test::settle();
  EXPECT_EQ(grid.gridModel().rowCount(), 100);
  EXPECT_GT(bar->value(), 0);  // still down there, not back at the top
  EXPECT_EQ(ds.recNo(), 1);
  // Going to the last row fetches the rest, as the dataset's last() does.
  ds.last();
  EXPECT_EQ(grid.gridModel().rowCount(), 300);
  EXPECT_EQ(grid.currentIndex().row(), 299);
}

TEST(DBGrid, ColumnEditorsPickListAndDialog) {
  GridForm f(2);
  ValueMap yn;
  yn.add(QStringLiteral("是"), QStringLiteral("Y"));
  yn.add(QStringLiteral("否"), QStringLiteral("N"));
  f.grid.setPickList("SEL", yn);
  const int sel = f.grid.columnOf("SEL");
  f.grid.setCurrentIndex(f.grid.gridModel().index(0, sel));
  f.grid.edit(f.grid.currentIndex());
  auto* combo = f.grid.viewport()->findChild<QComboBox*>("InplaceEditor");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), QStringLiteral("否"));
  // Index 0 is the first pair added; Return writes its stored Y and, being past the last column,
  // moves on to record 2.
  combo->setCurrentIndex(0);
  QTest::keyClick(combo, Qt::Key_Return);
  test::settle();
  EXPECT_EQ(f.ds->recNo(), 2);  // Enter after the last column went on to the next row
  f.ds->first();
  EXPECT_EQ(f.ds->fieldByName("SEL").asString(), "Y");

  // A dialog editor: its button hands the window the field and the editor.
  std::string asked;
  // The dialog editor's callback receives the field and the line edit; text it puts in the editor
  // is written to the field on Return.
  f.grid.setDialogEditor("CC001", [&](DBGrid&, Field& fld, QLineEdit& editor) {
    asked = fld.fieldName();
    editor.setText(QStringLiteral("B00009"));
  });
  const int key = f.grid.columnOf("CC001");
  f.grid.setCurrentIndex(f.grid.gridModel().index(0, key));
  f.grid.edit(f.grid.currentIndex());
  auto* editor = f.grid.viewport()->findChild<MaskedLineEdit*>("InplaceEditor");
  ASSERT_NE(editor, nullptr);
  auto* button = editor->findChild<QToolButton*>("Button");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(asked, "CC001");
  QTest::keyClick(editor, Qt::Key_Return);
  test::settle();
  EXPECT_EQ(f.ds->fieldByName("CC001").asString(), "B00009");
}
