// The record-coloured grid: colours by record number, the empty rows below
// the last record, and the click into the empty area.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QTest>

#include "WidgetTestSupport.h"
#include "platform/qt/DataSetTableModel.h"
#include "platform/qt/PropertyFacade.h"
#include "widgets/FDBGrid.h"

using namespace kv;

namespace {

const QColor kEven = TFDBGridColors::toColor(15202766);
const QColor kOdd = TFDBGridColors::toColor(0xECFFFB);
const QColor kFocus = TFDBGridColors::toColor(15916215);

struct ColouredForm {
  std::unique_ptr<ClientDataSet> ds;
  DataSource src;
  TFDBGrid grid;
  explicit ColouredForm(int rows) : ds(test::headDataSet(rows)), src(ds.get()) {
    grid.resize(640, 320);
    grid.setDataSource(&src);
    test::showActive(grid);
  }
  // A point of a row (negative: empty row -1, -2 ...) clear of the cell text.
  QPoint at(int row) {
    int x = grid.columnViewportPosition(0) + grid.columnWidth(0) - 4;
    int rowH = grid.verticalHeader()->defaultSectionSize();
    int y = row >= 0 ? grid.rowViewportPosition(row) + rowH / 2
                     : grid.drawnHeight() + (-row - 1) * rowH + rowH / 2;
    return {x, y};
  }
  QColor pixel(int row) {
    QImage img = grid.viewport()->grab().toImage();
    return img.pixelColor(at(row) * img.devicePixelRatio());
  }
  void click(int row) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at(row));
    test::settle();
  }
};

}  // namespace

TEST(TFDBGrid, RowsAlternateTheCurrentIsMarkedAndTheBlankGoesOn) {
  ColouredForm f(3);
  f.ds->setRecNo(2);
  EXPECT_EQ(f.pixel(0), kOdd);
  EXPECT_EQ(f.pixel(1), kFocus);  // the current record, whatever its parity
  EXPECT_EQ(f.pixel(2), kOdd);
  EXPECT_EQ(f.pixel(-1), kEven);  // continues after the odd third row
  EXPECT_EQ(f.pixel(-2), kOdd);
  EXPECT_GT(f.grid.emptyRowCount(), 2);
  f.ds->setRecNo(1);
  EXPECT_EQ(f.pixel(1), kEven);
  // Colours set by name re-paint the grid.
  PropertyFacade::set(&f.grid, "GridColors.OddRecColor", std::string("clRed"));
  EXPECT_EQ(f.pixel(2), QColor(Qt::red));
  EXPECT_EQ(f.pixel(-2), QColor(Qt::red));
  EXPECT_EQ(PropertyFacade::get(&f.grid, "GridColors.OddRecColor").toInt(), 0x0000FF);
  // Switched off, the empty area is left to the view.
  PropertyFacade::set(&f.grid, "GrawGridInBlank", false);
  EXPECT_NE(f.pixel(-2), QColor(Qt::red));
}

TEST(TFDBGrid, EmptyRowsTakeTheLastRecordsParityNotTheLastPaintedRow) {
  ColouredForm f(4);  // last record even: the blank starts odd
  f.ds->setRecNo(1);
  // Paint only the second row (even), then only the blank below the rows,
  // as partial updates do: the blank still follows the last record.
  QRect row1(0, f.grid.rowViewportPosition(1), f.grid.viewport()->width(), f.grid.rowHeight(1));
  QImage first = f.grid.viewport()->grab(row1).toImage();
  EXPECT_EQ(first.pixelColor(f.at(1) - row1.topLeft()), kEven);
  QRect blank(0, f.grid.drawnHeight(), f.grid.viewport()->width(),
              f.grid.viewport()->height() - f.grid.drawnHeight());
  QImage img = f.grid.viewport()->grab(blank).toImage();
  EXPECT_EQ(img.pixelColor(f.at(-1) - blank.topLeft()), kOdd);
  EXPECT_EQ(img.pixelColor(f.at(-2) - blank.topLeft()), kEven);
  EXPECT_EQ(f.grid.emptyRowColor(0), kOdd);
}

TEST(TFDBGrid, ClickBelowTheRowsAppendsOnlyWhereAllowed) {
  ColouredForm f(3);
  // A read-only dataset: nothing.
  f.ds->readOnly = true;
  f.click(-1);
  EXPECT_EQ(f.ds->state(), DataSetState::Browse);
  EXPECT_EQ(f.grid.gridModel().rowCount(), 3);
  f.ds->readOnly = false;
  // A read-only grid, or one that does not insert: nothing.
  f.grid.setReadOnly(true);
  f.click(-1);
  EXPECT_EQ(f.ds->state(), DataSetState::Browse);
  f.grid.setReadOnly(false);
  f.grid.setAllowInsert(false);
  f.click(-1);
  EXPECT_EQ(f.ds->state(), DataSetState::Browse);
  f.grid.setAllowInsert(true);
  // Allowed: exactly one new record, in the clicked column; another click
  // while it is unchanged appends no second one.
  f.click(-2);
  EXPECT_EQ(f.ds->state(), DataSetState::Insert);
  EXPECT_EQ(f.grid.gridModel().rowCount(), 4);
  EXPECT_EQ(f.ds->insertPosition(), 3);
  EXPECT_EQ(f.grid.selectedField()->fieldName(), "CC001");
  f.click(-1);
  EXPECT_EQ(f.grid.gridModel().rowCount(), 4);
  EXPECT_EQ(f.ds->recordCount(), 3);
  // Once the new record has values, a click posts it and appends the next.
  f.ds->fieldByName("CC001").setAsString("N00001");
  f.ds->fieldByName("CC002").setAsString("G02");
  f.click(-1);
  EXPECT_EQ(f.ds->recordCount(), 4);
  EXPECT_EQ(f.ds->state(), DataSetState::Insert);
  f.ds->cancel();
  // An unchanged new record in the middle gives way to one at the end.
  f.ds->setRecNo(2);
  f.ds->insert();
  EXPECT_EQ(f.ds->insertPosition(), 1);
  f.click(-1);
  EXPECT_EQ(f.ds->state(), DataSetState::Insert);
  EXPECT_EQ(f.ds->insertPosition(), f.ds->recordCount());
}

TEST(TFDBGrid, CheckPicturesAreDrawnInTheirPlace) {
  ColouredForm f(2);
  f.grid.setCheckBoxField("SEL");
  f.ds->edit();
  f.ds->fieldByName("SEL").setAsString("Y");
  f.ds->post();
  const int col = f.grid.columnOf("SEL");
  QImage img = f.grid.viewport()->grab().toImage();
  QRect cell(f.grid.columnViewportPosition(col), f.grid.rowViewportPosition(0),
             f.grid.columnWidth(col), f.grid.rowHeight(0));
  // The picture's frame: left at (width - 13) / 2 + 2, top at (height - 13) / 2 + 1.
  int left = cell.left() + (cell.width() - 13) / 2 + 2;
  int top = cell.top() + (cell.height() - 13) / 2 + 1;
  QColor frame = img.pixelColor(left + 6, top);
  EXPECT_LT(frame.lightness(), 160);
  EXPECT_EQ(img.pixelColor(left - 2, top + 6), kFocus);
  // The tick: dark inside the box when checked, white when not.
  auto tick = [&](const QImage& i, int row) {
    int t = f.grid.rowViewportPosition(row) + (f.grid.rowHeight(row) - 13) / 2 + 1;
    return i.pixelColor(left + 5, t + 8).lightness();
  };
  EXPECT_LT(tick(img, 0), 200);
  EXPECT_EQ(tick(img, 1), 255);
  // As the selection column it shows the row selection instead of the value.
  f.grid.setMultiSelect(true);
  f.grid.setSelectionField("SEL");
  f.grid.setRowSelected(1, true);
  img = f.grid.viewport()->grab().toImage();
  EXPECT_EQ(tick(img, 0), 255);
  EXPECT_LT(tick(img, 1), 200);
}

#include "../dataset/FakeProvider.h"

TEST(TFDBGrid, LinesAreAppendedOnlyUnderAMasterRecord) {
  ClientDataSet main("cdsMain"), body("cdsBody1");
  main.setProvider(std::make_shared<test::FakeProvider>(test::documentPacket(0, 0)));
  main.open();
  body.setDataSetField(&main.fieldByName("qryBody"));
  body.open();
  DataSource src(&body);
  TFDBGrid grid;
  grid.resize(500, 240);
  grid.setDataSource(&src);
  test::showActive(grid);
  const int rowH = grid.verticalHeader()->defaultSectionSize();
  const QPoint blank(grid.columnViewportPosition(0) + 5, rowH / 2);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, blank);
  EXPECT_EQ(body.state(), DataSetState::Browse);  // no head: no line
  main.append();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, blank);
  EXPECT_EQ(body.state(), DataSetState::Insert);
  EXPECT_EQ(grid.gridModel().rowCount(), 1);
}
